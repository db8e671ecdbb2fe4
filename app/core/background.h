#pragma once

#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// Runs blocking work (file listing, large copies) on the thread pool and resumes the
// awaiting coroutine on its own thread with the result. An exception thrown by the work
// is rethrown to the awaiter as it was. The work must not touch UI-thread state.
// The result is moved, never copied, on its way back: a large record copied on the UI
// thread would stall it.
template <typename Work, typename Result = std::invoke_result_t<Work>> QCoro::Task<Result> runInBackground(Work work)
{
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> value;
        std::exception_ptr error;
    };
    // QFuture hands its result out by copy; the outcome travels beside it instead.
    const auto outcome = std::make_shared<Outcome>();
    // Closures stay named: GCC 12 destroys a closure temporary in a co_await operand twice.
    auto job = [work = std::move(work), outcome]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                outcome->value.emplace(true);
            } else {
                outcome->value.emplace(work());
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
    };
    QFuture<void> future = QtConcurrent::run(std::move(job));
    co_await future;
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<Result>) {
        co_return std::move(*outcome->value);
    }
}
