#include "support/stepped_clock.h"

#include <QCoreApplication>

#include <QCoroSignal>

#include <algorithm>
#include <limits>

namespace testing {

SteppedClock::SteppedClock(qint64 startMs) : m_now(startMs) { Clock::install(this); }

SteppedClock::~SteppedClock()
{
    Clock::install(nullptr);
    // The delays still under way end now, so no coroutine is left waiting on a clock that is gone.
    m_now = std::numeric_limits<qint64>::max();
    tell();
}

QCoro::Task<> SteppedClock::delay(qint64 ms)
{
    const qint64 due = m_now + std::max<qint64>(ms, 0);
    m_dues.insert(due);
    while (m_now < due) {
        co_await qCoro(this, &SteppedClock::moved);
    }
    m_dues.erase(m_dues.find(due));
}

void SteppedClock::advance(qint64 ms)
{
    const qint64 target = m_now + std::max<qint64>(ms, 0);
    // Each delay ends at its own time, so one that starts another sees the time it ended at.
    for (auto next = m_dues.upper_bound(m_now); next != m_dues.end() && *next <= target;
         next = m_dues.upper_bound(m_now)) {
        m_now = *next;
        tell();
    }
    m_now = target;
    tell();
}

void SteppedClock::tell()
{
    Q_EMIT moved();
    // A delay's coroutine resumes from a queued call: it runs here, before advance() returns.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

}  // namespace testing
