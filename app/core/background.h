#pragma once

#include <QList>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroTask>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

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

// Runs `work` (a list of inputs to a list of outputs) over slices of `inputs` side by side on
// the thread pool, a slice per core at most and at least `minSlice` inputs to a slice, and
// joins the outputs in slice order. The inputs are moved into their slices, never copied.
template <typename In, typename Work, typename Out = typename std::invoke_result_t<Work, QList<In>>::value_type>
QCoro::Task<QList<Out>> runSlicedInBackground(QList<In> inputs, qsizetype minSlice, Work work)
{
    const qsizetype slices = std::clamp<qsizetype>(inputs.size() / std::max<qsizetype>(1, minSlice), 1,
                                                   std::max(1, QThread::idealThreadCount()));
    std::vector<QCoro::Task<QList<Out>>> running;
    running.reserve(size_t(slices));
    for (qsizetype slice = 0; slice < slices; ++slice) {
        const qsizetype begin = inputs.size() * slice / slices;
        const qsizetype end = inputs.size() * (slice + 1) / slices;
        QList<In> part;
        part.reserve(end - begin);
        for (qsizetype i = begin; i < end; ++i) {
            part.append(std::move(inputs[i]));
        }
        auto job = [work, part = std::move(part)]() mutable { return work(std::move(part)); };
        running.push_back(runInBackground(std::move(job)));
    }
    QList<Out> joined;
    joined.reserve(inputs.size());
    for (auto& task : running) {
        QList<Out> found = co_await std::move(task);
        for (Out& item : found) {
            joined.append(std::move(item));
        }
    }
    co_return joined;
}
