#pragma once

#include "core/clock.h"

#include <QObject>

#include <set>

namespace testing {

// Virtual time that moves only when the test says: a delay completes once advance() has
// carried the time to its end. For checking how often something happens. Installs itself.
class SteppedClock : public QObject, public Clock {
    Q_OBJECT
public:
    explicit SteppedClock(qint64 startMs = 1'700'000'000'000);
    ~SteppedClock() override;

    qint64 nowMs() const override { return m_now; }
    QCoro::Task<> delay(qint64 ms) override;

    // Moves the time on by `ms`; the delays that end on the way complete, each at its own end.
    void advance(qint64 ms);
    // Delays not yet completed.
    int waiting() const { return int(m_dues.size()); }

Q_SIGNALS:
    void moved();

private:
    void tell();

    qint64 m_now;
    // When the delays under way end.
    std::multiset<qint64> m_dues;
};

}  // namespace testing
