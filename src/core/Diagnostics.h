#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QThreadPool;

// The session log of the process: at most the last 400 lines of "HH:mm:ss message", personal path
// parts scrubbed, written on one serial worker so that no call blocks its caller.
class Diagnostics {
public:
    // Whose personal details are taken out of logged text.
    struct Identity {
        QString home;     // the home folder path
        QString userName; // the login name
        static Identity current();
    };

    static constexpr int maxLines = 400;
    static constexpr qsizetype maxAttachBytes = 32768;

    static Diagnostics &shared();

    // A log of its own in `directory`, for tests.
    explicit Diagnostics(QString directory, Identity identity = Identity::current());
    ~Diagnostics();
    Diagnostics(const Diagnostics &) = delete;
    Diagnostics &operator=(const Diagnostics &) = delete;

    // Begins this run's log; the previous run's log moves to "diagnostics-previous.log".
    void start(const QString &version);
    // Appends one line.
    void log(const QString &line);

    // The previous run's log, at most its last 32 KiB; none when it is missing, empty or not text.
    std::optional<QString> previousLogTail() const;

    // The folder holding "diagnostics.log" and "diagnostics-previous.log".
    QString dir() const { return m_dir; }
    // The default folder: $XDG_STATE_HOME/Korimbel/Logs, else ~/.local/state/Korimbel/Logs.
    static QString defaultDirectory();

    // Text with the home folder, the user name and personal path components replaced.
    QString scrub(const QString &text) const;
    static QString scrub(const QString &text, const Identity &identity);

    // Blocks until every queued start and line is written (tests, and the end of the process).
    void flush();

private:
    struct State;
    void startOnWorker(const QString &version);
    void appendOnWorker(const QString &message);
    void writeOnWorker();

    QString m_dir;
    Identity m_identity;
    std::unique_ptr<State> m_state; // touched only on the worker
    std::unique_ptr<QThreadPool> m_worker;
};
