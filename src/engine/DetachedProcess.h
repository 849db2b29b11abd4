#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// A program started detached: it is not a child of this process, so it keeps running when the
// application quits (a QProcess would kill it in its destructor). It is known by its pid together
// with its start time, so a later process that reuses the pid is never taken for it or signalled.
class DetachedProcess {
public:
    // Launches the program with the arguments and environment; standard input, output and error
    // are those of this process. None when it can't be launched.
    static std::optional<DetachedProcess> launch(const QString &program, const QStringList &arguments,
                                                 const QProcessEnvironment &environment);

    qint64 pid() const { return m_pid; }

    // Still running: it exists, is not a zombie waiting to be reaped, and is the same process.
    bool isRunning() const;
    // A polite termination request (SIGTERM); nothing when it no longer runs.
    void terminate() const;
    // SIGKILL; nothing when it no longer runs.
    void kill() const;

private:
    explicit DetachedProcess(qint64 pid);

    struct Status {
        char state = 0;
        quint64 startTime = 0;
    };
    static std::optional<Status> readStatus(qint64 pid);
    void signal(int number) const;

    qint64 m_pid = 0;
    std::optional<quint64> m_startTime;
};
