/*
 * Learns whether another process traces this one from the "TracerPid:" line that the Linux kernel
 * keeps in /proc/self/status; a file that can't be opened counts as untraced.
 */
#include "core/Debugger.h"

#include <QFile>
#include <QList>

bool isDebuggerAttached()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    return tracerPidFromStatus(status.readAll()) != 0;
}

qint64 tracerPidFromStatus(const QByteArray &statusText)
{
    static const QByteArray key("TracerPid:");
    for (const QByteArray &line : statusText.split('\n')) {
        if (!line.startsWith(key))
            continue;
        bool ok = false;
        const qint64 pid = line.mid(key.size()).trimmed().toLongLong(&ok);
        return ok ? pid : 0;
    }
    return 0;
}
