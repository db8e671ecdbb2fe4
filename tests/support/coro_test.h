#pragma once

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <exception>
#include <optional>

namespace testing {

// Watches the event loop while a coroutine test runs: a loop that was blocked for longer
// than `maxStallMs` between two ticks means the code froze the UI thread.
class EventLoopChecker : public QObject {
public:
    explicit EventLoopChecker(int maxStallMs = 500);
    qint64 longestStallMs() const { return m_longest; }
    bool stalled() const { return m_longest > m_maxStall; }
    // The most CPU time the UI thread spent between two ticks: unlike the wall-clock gap it
    // leaves out the time a loaded machine kept the process off the CPU.
    qint64 longestBusyMs() const { return m_longestBusy; }
    bool busyStalled() const { return m_longestBusy > m_maxStall; }
    // Runs the event loop until the next tick: input a user gives arrives in turns of its
    // own, while back-to-back synthetic clicks and keys would all land in one.
    bool waitForTick();

private:
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    qint64 m_longest = 0;
    qint64 m_lastCpuNs = 0;
    qint64 m_longestBusy = 0;
    int m_maxStall;
    quint64 m_ticks = 0;
};

// Runs a task in an event loop until it completes or `timeoutMs` passes.
// Returns false on time-out; an exception of the task is rethrown.
bool runFor(QCoro::Task<>&& task, int timeoutMs);

// Awaits a task inside a test; throws (and so fails the test) on time-out.
template <typename T> T await(QCoro::Task<T>&& task, int timeoutMs = 10000)
{
    if constexpr (std::is_void_v<T>) {
        if (!runFor(std::move(task), timeoutMs)) {
            throw std::runtime_error("task did not complete in time");
        }
    } else {
        std::optional<T> result;
        auto capture = [&result](QCoro::Task<T> t) -> QCoro::Task<> { result.emplace(co_await std::move(t)); };
        if (!runFor(capture(std::move(task)), timeoutMs)) {
            throw std::runtime_error("task did not complete in time");
        }
        return std::move(*result);
    }
}

}  // namespace testing
