/*
 * Announces a stop once and lets the stopping side poll an atomic count until the pool work has
 * dropped its Holds.
 */
#include "core/stop_signal.h"

#include <QDeadlineTimer>
#include <QThread>

namespace {
constexpr int kLetGoPollMs = 5;
}  // namespace

void StopSignal::set()
{
    // exchange() gives the old value, so a repeated set() emits nothing.
    if (!m_set.exchange(true)) {
        Q_EMIT stopped();
    }
}

StopSignal::Hold::Hold(StopSignal& signal) : m_signal(signal) { ++m_signal.m_holds; }

StopSignal::Hold::~Hold() { --m_signal.m_holds; }

bool StopSignal::waitUntilLetGo(int timeoutMs) const
{
    const QDeadlineTimer until(timeoutMs);
    while (m_holds.load() > 0) {
        // Checked after the count, so a timeout of 0 still tests once.
        if (until.hasExpired()) {
            return false;
        }
        QThread::msleep(kLetGoPollMs);
    }
    return true;
}
