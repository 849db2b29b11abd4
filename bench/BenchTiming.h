#pragma once

// Timing helpers for the benchmarks.

#include <QElapsedTimer>

#include <algorithm>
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
