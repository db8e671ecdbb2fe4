#pragma once

#include "core/clock.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace testing {

// Virtual time that moves only when the test says: a delay completes, and a repeating tick
// comes, once advance() has carried the time to its end. For checking how often something
// happens. Installs itself for its lifetime.
class SteppedClock : public QObject, public Clock {
    Q_OBJECT
public:
    explicit SteppedClock(qint64 startMs = 1'700'000'000'000);
    ~SteppedClock() override;

    qint64 nowMs() const override { return m_now; }
    QCoro::Task<> delay(qint64 ms) override;
    void repeat(qint64 intervalMs, QObject* context, std::function<void()> tick) override;

    // Moves the time on by `ms`; the delays and ticks that fall due on the way come, each at
    // its own time.
    void advance(qint64 ms);
    // Delays not yet completed.
    int waiting() const { return int(m_dues.size()); }

Q_SIGNALS:
    void moved();

private:
    struct Repeat {
        QPointer<QObject> context;
        qint64 intervalMs = 0;
        qint64 due = 0;
        std::function<void()> tick;
    };

    void tell();
    // The earliest time after now at which a delay ends or a tick is due; none past `limit`.
    std::optional<qint64> nextDue(qint64 limit) const;

    qint64 m_now;
    // When the delays under way end.
    std::multiset<qint64> m_dues;
    std::vector<std::shared_ptr<Repeat>> m_repeats;
};

}  // namespace testing
