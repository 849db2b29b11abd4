#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <utility>

namespace testing {

// Keeps every thread of a pool busy until opened (or destroyed): work handed to the pool meanwhile
// waits in its queue, so a test can act while that work is certainly still to come, however fast
// or slow the machine.
class PoolGate {
public:
    explicit PoolGate(QThreadPool &pool = *QThreadPool::globalInstance())
        : m_pool(pool), m_threads(pool.maxThreadCount()), m_tasks(m_threads)
    {
        for (int i = 0; i < m_threads; ++i)
            pool.start([this] {
                m_started.release();
                m_open.acquire();
                m_left.release();
            });
        m_started.acquire(m_threads);
    }
    ~PoolGate()
    {
        open();
        m_left.acquire(m_tasks); // the semaphores must outlive every wait on them
    }
    PoolGate(const PoolGate &) = delete;
    PoolGate &operator=(const PoolGate &) = delete;

    // Lets the work queued first through on one thread, and holds that thread again after it: work
    // queued later still waits. The work must be in the queue already.
    void passFirstInQueue()
    {
        ++m_tasks;
        m_pool.start([this] {
            m_open.acquire();
            m_left.release();
        });
        m_open.release();
    }

    void open()
    {
        if (std::exchange(m_opened, true))
            return;
        m_open.release(m_threads);
    }

private:
    QThreadPool &m_pool;
    int m_threads;
    int m_tasks; // every holding task started, each of which leaves once
    bool m_opened = false;
    QSemaphore m_started;
    QSemaphore m_open;
    QSemaphore m_left;
};

} // namespace testing
