#pragma once

#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

// Runs blocking work (file listing, large copies) on the thread pool and resumes the
// awaiting coroutine on its own thread with the result. An exception thrown by the work
// is rethrown to the awaiter as it was. The work must not touch UI-thread state.
template <typename Work, typename Result = std::invoke_result_t<Work>>
QCoro::Task<Result> runInBackground(Work work)
{
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> value;
        std::exception_ptr error;
    };
    // Closures stay named: GCC 12 destroys a closure temporary in a co_await operand twice.
    auto job = [work = std::move(work)]() mutable {
        Outcome out;
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                out.value.emplace(true);
            } else {
                out.value.emplace(work());
            }
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    };
    QFuture<Outcome> future = QtConcurrent::run(std::move(job));
    Outcome outcome = co_await future;
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    if constexpr (!std::is_void_v<Result>) {
        co_return std::move(*outcome.value);
    }
}
