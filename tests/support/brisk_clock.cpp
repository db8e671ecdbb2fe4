/*
 * Waits out a delay on a real single-shot timer of at most m_realMs and books the rest in
 * m_skipped, which nowMs() adds to the system time.
 */
#include "support/brisk_clock.h"

#include <QDateTime>
#include <QTimer>

#include <QCoroTimer>

#include <algorithm>

namespace testing {

BriskClock::BriskClock(qint64 realMs) : m_realMs(realMs) { Clock::install(this); }

BriskClock::~BriskClock() { Clock::install(nullptr); }

qint64 BriskClock::nowMs() const { return QDateTime::currentMSecsSinceEpoch() + m_skipped; }

QCoro::Task<> BriskClock::delay(qint64 ms)
{
    ++m_count;
    const qint64 real = std::clamp<qint64>(ms, 0, m_realMs);
    QTimer tick;
    tick.setSingleShot(true);
    tick.start(int(real));
    co_await tick;
    // With a limit of 100, a delay of 4000 waits 100 and adds 3900 here, after the wait, so
    // nowMs() does not jump ahead while the caller still sleeps.
    m_skipped += std::max<qint64>(ms, 0) - real;
}

}  // namespace testing
