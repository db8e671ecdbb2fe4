/*
 * Keeps a virtual time that moves only by delay() and advance(); a delay records its length,
 * yields one event loop turn and then adds it, negative lengths counting as 0.
 */
#include "support/fake_clock.h"

#include <QTimer>

#include <QCoroTimer>

namespace testing {

FakeClock::FakeClock(qint64 startMs) : m_now(startMs) { Clock::install(this); }

FakeClock::~FakeClock() { Clock::install(nullptr); }

QCoro::Task<> FakeClock::delay(qint64 ms)
{
    m_delays.append(ms);
    QTimer tick;
    tick.setSingleShot(true);
    tick.start(0);
    co_await tick;
    m_now += std::max<qint64>(ms, 0);
}

}  // namespace testing
