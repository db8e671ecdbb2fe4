#include "support/coro_test.h"

namespace testing {

EventLoopChecker::EventLoopChecker(int maxStallMs) : m_maxStall(maxStallMs)
{
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        const qint64 gap = m_elapsed.restart();
        m_longest = std::max(m_longest, gap);
    });
    m_elapsed.start();
    m_timer.start();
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
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = wrapper(std::move(task));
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
