#pragma once

// Memory figures of the benchmark process.

#include <QByteArray>
#include <QFile>

#include <malloc.h>
#include <sys/resource.h>

// A figure of /proc/<process>/status in megabytes ("VmRSS:", "VmHWM:"), of this process unless another
// is named; 0 when it cannot be read.
inline double statusMegabytes(const QByteArray &field, qint64 process = 0)
{
    QFile status(process > 0 ? QStringLiteral("/proc/%1/status").arg(process) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Resident memory of this process, in megabytes; 0 when it cannot be read.
inline double residentMegabytes()
{
    return statusMegabytes("VmRSS:");
}

// The most resident memory this process has had since it started or since resetPeakResident().
inline double peakResidentMegabytes()
{
    return statusMegabytes("VmHWM:");
}

// Starts the peak over from the memory resident now (Linux's clear_refs, value 5).
inline void resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Bytes handed out by malloc, large blocks (mapped on their own) included.
inline qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// Hands the memory freed so far back to the system, so a run that follows starts from the same
// state whatever ran before it. Freed memory stays with the heap of the thread that allocated it:
// a run on long-lived threads (the global pool) would otherwise decode into what earlier runs let go
// while one on new threads faults in fresh pages.
inline void returnFreedMemory()
{
    malloc_trim(0);
}

// Minor page faults of this process so far (memory touched for the first time, or again after it
// was handed back to the system).
inline qint64 minorPageFaults()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_minflt);
}

// CPU time of this process so far, all threads, user and system, in milliseconds.
inline double processCpuMs()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}
