/*
 * Lets the work's thread sleep between two items until a resume or a cancel wakes it.
 */
#include "jobs/JobControl.h"

bool JobControl::cancelled()
{
    std::unique_lock lock(m_mutex);
    if (m_itemTime.count() > 0)
        m_wake.wait_for(lock, m_itemTime, [this] { return m_cancel.load(); });
    m_wake.wait(lock, [this] { return !m_paused || m_cancel.load(); });
    return m_cancel.load();
}

void JobControl::requestCancel()
{
    {
        // Changed under the mutex, so a waiter that has just tested its condition cannot miss the
        // wake-up.
        const std::lock_guard lock(m_mutex);
        m_cancel.store(true);
    }
    m_wake.notify_all();
}

void JobControl::setPaused(bool paused)
{
    {
        const std::lock_guard lock(m_mutex);
        m_paused = paused;
    }
    m_wake.notify_all();
}
