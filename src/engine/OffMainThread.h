#pragma once

#include <QFuture>
#include <QtConcurrent>
#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// Runs `work` on a thread of the global pool and resumes the caller on its own thread with the
// result, or with the exception the work threw, rethrown there. For reading and decoding what
// could be large (a reply of 100,000 photos), so the window keeps drawing meanwhile. The work must
// own everything it touches.
template <class Work, class Result = std::invoke_result_t<Work>>
QCoro::Task<Result> offMainThread(Work work)
{
    struct Outcome {
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
        std::exception_ptr error;
    };
    QFuture<Outcome> running = QtConcurrent::run([work = std::move(work)]() mutable {
        Outcome outcome;
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                outcome.value = true;
            } else {
                outcome.value.emplace(work());
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await running;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(*outcome.value);
}
