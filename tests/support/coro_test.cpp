/*
 * Runs coroutines to their end inside a nested event loop and measures how long that thread's loop
 * goes without a turn. A 20 ms timer samples both wall time and the thread's CPU time.
 */
#include "support/coro_test.h"

#include <QTest>

#include <ctime>

namespace testing {

namespace {

qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A build with sanitizers runs the same work several times slower; its script
// (scripts/test-sanitizers) sets how much longer a turn may take there.
int stallLimitScale()
{
    bool ok = false;
    const int scale = qEnvironmentVariableIntValue("CORVANTA_TEST_STALL_SCALE", &ok);
    // Unset, unreadable or below 2 leaves the limit as it is; a scale of 4 turns 500 ms into 2000
    // ms.
    return ok && scale > 1 ? scale : 1;
}

}  // namespace

EventLoopChecker::EventLoopChecker(int maxStallMs) : m_maxStall(maxStallMs * stallLimitScale())
{
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // The gap includes the timer's own 20 ms, so an idle loop shows about 20 and not 0.
        const qint64 gap = m_elapsed.restart();
        m_longest = std::max(m_longest, gap);
        const qint64 cpu = threadCpuNs();
        m_longestBusy = std::max(m_longestBusy, (cpu - m_lastCpuNs) / 1'000'000);
        m_lastCpuNs = cpu;
        ++m_ticks;
    });
    // The baseline is taken here, so the first tick does not count CPU time spent before the
    // checker existed.
    m_lastCpuNs = threadCpuNs();
    m_elapsed.start();
    m_timer.start();
}

bool EventLoopChecker::waitForTick()
{
    const quint64 seen = m_ticks;
    return QTest::qWaitFor([&] { return m_ticks > seen; }, 5000);
}

bool runFor(QCoro::Task<>&& task, int timeoutMs)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    auto wrapper = [&](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            // Kept until the loop has returned and rethrown there, so that it reaches the caller
            // and does not travel through the event loop.
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = wrapper(std::move(task));
    // A task that never suspends is done already; its quit() came before exec() and would not end
    // a loop started now, which would then run until the time-out.
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, [&loop] { loop.quit(); });
        loop.exec();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return done;
}

}  // namespace testing
