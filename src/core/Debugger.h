#pragma once

#include <QByteArray>

// True when a debugger (or any other tracer) is attached to this process.
bool isDebuggerAttached();

// The tracer's process id from the text of /proc/<pid>/status; 0 when untraced or unreadable.
qint64 tracerPidFromStatus(const QByteArray &statusText);
