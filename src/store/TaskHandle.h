#pragma once

#include "core/Clock.h"

#include <memory>

// A handle to a long-running task of the store: the task checks `isCancelled()` between its steps
// and ends early once its owner called `cancel()`. A pause the task takes with `wakeUp()` ends at
// once when it is cancelled. Copies share one state; two handles are equal when they belong to the
// same task.
class TaskHandle {
public:
    TaskHandle() : m_cancelled(std::make_shared<bool>(false)) {}

    void cancel()
    {
        *m_cancelled = true;
        m_wakeUp.wake();
    }
    bool isCancelled() const { return *m_cancelled; }
    const WakeUp &wakeUp() const { return m_wakeUp; }

    friend bool operator==(const TaskHandle &a, const TaskHandle &b) { return a.m_cancelled == b.m_cancelled; }

private:
    std::shared_ptr<bool> m_cancelled; // touched on the main thread only
    WakeUp m_wakeUp;
};
