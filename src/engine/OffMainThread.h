#pragma once

#include <QFuture>
#include <QList>
#include <QThreadPool>
#include <QtConcurrent>
#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// Runs `work` on a thread of the global pool and resumes the caller on its own thread with the
// result, or with the exception the work threw, rethrown there. For reading and decoding what
// could be large (a reply of 100,000 photos), so the window keeps drawing meanwhile. The work must
// own everything it touches.
// The result travels in a box that the caller empties: the future keeps a copy of what it carried
// until its last watcher goes, and that copy must not be what holds a large result last.
template <class Result>
struct OffMainThreadOutcome {
    std::shared_ptr<std::optional<Result>> value = std::make_shared<std::optional<Result>>();
    std::exception_ptr error;

    // The result, moved out of the box; rethrows the work's exception.
    Result take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(**value);
    }
};

template <class Work, class Result = std::invoke_result_t<Work>>
QCoro::Task<Result> offMainThread(Work work)
{
    if constexpr (std::is_void_v<Result>) {
        QFuture<std::exception_ptr> running = QtConcurrent::run([work = std::move(work)]() mutable {
            try {
                work();
            } catch (...) {
                return std::current_exception();
            }
            return std::exception_ptr();
        });
        const std::exception_ptr error = co_await running;
        if (error)
            std::rethrow_exception(error);
    } else {
        QFuture<OffMainThreadOutcome<Result>> running = QtConcurrent::run([work = std::move(work)]() mutable {
            OffMainThreadOutcome<Result> outcome;
            try {
                outcome.value->emplace(work());
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        });
        OffMainThreadOutcome<Result> outcome = co_await running;
        co_return outcome.take();
    }
}

// Lists this long cost the window a visible pause to compare or to free: thousands of records of
// a dozen strings each.
inline constexpr qsizetype largeListSize = 1000;

// Whether two lists hold equal items; a long comparison runs on a pool thread.
template <class T>
QCoro::Task<bool> equalOffMainThread(QList<T> a, QList<T> b)
{
    if (a.isSharedWith(b))
        co_return true;
    if (a.size() != b.size())
        co_return false;
    if (a.size() < largeListSize)
        co_return a == b;
    // Named, not a temporary: GCC 12 destroys a temporary argument of an awaited coroutine twice.
    auto compare = [a = std::move(a), b = std::move(b)] { return a == b; };
    const bool equal = co_await offMainThread(std::move(compare));
    co_return equal;
}

// Lets go of a list (a QList, or any list with size()); a long one is freed on a pool thread. A
// copy held elsewhere keeps its items: whoever holds the last copy frees them.
template <class List>
    requires(!std::is_reference_v<List>)
void releaseOffMainThread(List &&list)
{
    List held = std::move(list);
    if (held.size() < largeListSize)
        return;
    QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { List released = std::move(held); });
}
