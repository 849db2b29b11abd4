#pragma once

#include "base/TestHolds.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <utility>

// Where passwords are hashed (Argon2id: a lock's or a gallery's password checked, a key derived).
// At the moderate limits each hash holds 256 MiB for a second or two, so they run on a pool of
// their own, at most two at a time, whatever the number of attempts: the others wait their turn in
// its queue, and the pool that renders pictures is never held back by them.
class HashPool
{
public:
    static constexpr int atOnce = 2;

    HashPool() { m_pool.setMaxThreadCount(atOnce); }
    ~HashPool() { m_pool.waitForDone(); }
    HashPool(const HashPool &) = delete;
    HashPool &operator=(const HashPool &) = delete;

    template <typename Work>
    auto run(Work work) -> QFuture<decltype(work())>
    {
        return QtConcurrent::run(&m_pool, [this, work = std::move(work)]() mutable {
            const int inFlight = ++m_inFlight;
            // Tests see how many hashes were under way as each began.
            TestHolds::reach("hash", QString::number(inFlight));
            auto result = work();
            --m_inFlight;
            return result;
        });
    }

    void waitForDone() { m_pool.waitForDone(); }

private:
    QThreadPool m_pool;
    std::atomic<int> m_inFlight{0};
};
