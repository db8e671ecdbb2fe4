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
    // What repeats while the clock is gone ticks no more.
    m_repeats.clear();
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

void SteppedClock::repeat(qint64 intervalMs, QObject* context, std::function<void()> tick)
{
    const qint64 interval = std::max<qint64>(intervalMs, 1);
    m_repeats.push_back(std::make_shared<Repeat>(Repeat{context, interval, m_now + interval, std::move(tick)}));
}

std::optional<qint64> SteppedClock::nextDue(qint64 limit) const
{
    std::optional<qint64> next;
    if (auto delay = m_dues.upper_bound(m_now); delay != m_dues.end() && *delay <= limit) {
        next = *delay;
    }
    for (const auto& repeat : m_repeats) {
        if (repeat->context && repeat->due <= limit && (!next || repeat->due < *next)) {
            next = repeat->due;
        }
    }
    return next;
}

void SteppedClock::advance(qint64 ms)
{
    const qint64 target = m_now + std::max<qint64>(ms, 0);
    // Each delay and tick comes at its own time, so one that starts another sees the time it
    // came at.
    for (std::optional<qint64> next = nextDue(target); next; next = nextDue(target)) {
        m_now = *next;
        // A tick may end its own or another's context, or start a repeat of its own.
        const auto repeats = m_repeats;
        for (const auto& repeat : repeats) {
            if (repeat->context && repeat->due == m_now) {
                repeat->due += repeat->intervalMs;
                repeat->tick();
            }
        }
        std::erase_if(m_repeats, [](const auto& repeat) { return !repeat->context; });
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
