/*
 * Starts a program that outlives this one, then watches and signals it by pid. The constructor
 * notes the start time from /proc, isRunning() compares it with a fresh reading, and terminate()
 * and kill() both pass through signal(), which asks isRunning() first.
 */
#include "engine/DetachedProcess.h"

#include <QFile>
#include <QProcess>

#include <cerrno>
#include <signal.h>

DetachedProcess::DetachedProcess(qint64 pid) : m_pid(pid)
{
    // If this reading fails, the start time stays empty and isRunning() answers false from then
    // on.
    if (const auto status = readStatus(pid))
        m_startTime = status->startTime;
}

std::optional<DetachedProcess> DetachedProcess::launch(const QString &program, const QStringList &arguments,
                                                       const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    qint64 pid = 0;
    if (!process.startDetached(&pid) || pid <= 0)
        return std::nullopt;
    return DetachedProcess(pid);
}

std::optional<DetachedProcess::Status> DetachedProcess::readStatus(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = file.readAll();
    // "pid (comm) state ppid ...": the command may itself hold spaces and parentheses.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // The list begins at field 3 of the line, so field n has index n - 3: field 22 is at 19, which
    // needs at least 20 entries.
    const QList<QByteArray> fields = line.mid(close + 1).trimmed().split(' ');
    // After the command: state is field 3 of the whole line and the start time field 22.
    if (fields.size() < 20 || fields[0].isEmpty())
        return std::nullopt;
    bool ok = false;
    const quint64 startTime = fields[19].toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return Status{fields[0].at(0), startTime};
}

bool DetachedProcess::isRunning() const
{
    // No start time means it had already gone when it was launched.
    const auto status = readStatus(m_pid);
    if (!status || !m_startTime)
        return false;
    if (status->state == 'Z' || status->state == 'X')
        return false;
    if (*m_startTime != status->startTime)
        return false;
    // Signal 0 delivers nothing and only tests the pid; EPERM means the process exists but may not
    // be signalled by this user.
    return ::kill(pid_t(m_pid), 0) == 0 || errno == EPERM;
}

void DetachedProcess::terminate() const
{
    signal(SIGTERM);
}

void DetachedProcess::kill() const
{
    signal(SIGKILL);
}

void DetachedProcess::signal(int number) const
{
    // The system call takes 0 and negative numbers as process groups, and 1 is init, so these are
    // kept out.
    if (m_pid > 1 && isRunning())
        ::kill(pid_t(m_pid), number);
}
