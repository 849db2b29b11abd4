#pragma once

// Timing helpers for the benchmarks.

#include <QElapsedTimer>
#include <QList>

#include <algorithm>
#include <ctime>
#include <functional>

// The best of a few runs, in milliseconds: the least disturbed by the rest of the machine.
inline double bestOf(int runs, const std::function<void()> &work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

// CPU time the calling thread has used, in milliseconds: on a busy machine the wall time of a step
// also counts the time the thread waited for a core.
inline double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Timings of one kind of step, in milliseconds, read as shares of the sorted list (0.5 the median).
struct TimingSamples {
    QList<double> ms;
    double at(double share) const
    {
        if (ms.isEmpty())
            return 0;
        QList<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const qsizetype index = std::min(sorted.size() - 1, qsizetype(share * double(sorted.size() - 1) + 0.5));
        return sorted.at(index);
    }
};
