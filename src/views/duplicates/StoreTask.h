#pragma once

#include <QCoroTask>

// Runs a store operation a control started; nobody waits for it, and the store reports its own
// failures, so whatever it throws ends here.
inline QCoro::Task<> startStoreTask(QCoro::Task<> task)
{
    try {
        co_await task;
    } catch (...) {
    }
}
