#pragma once

#include "core/clock.h"

#include <QList>

namespace testing {

// Virtual time: delays advance it at once (after one turn of the event loop).
// Installs itself for its lifetime.
class FakeClock : public Clock {
public:
    explicit FakeClock(qint64 startMs = 1'700'000'000'000);
    ~FakeClock() override;

    qint64 nowMs() const override { return m_now; }
    QCoro::Task<> delay(qint64 ms) override;

    void advance(qint64 ms) { m_now += ms; }
    // Every delay asked for, in order.
    const QList<qint64>& delays() const { return m_delays; }

private:
    qint64 m_now;
    QList<qint64> m_delays;
};

}  // namespace testing
