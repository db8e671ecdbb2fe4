#pragma once

#include "core/clock.h"

namespace testing {

// Wall time in which every delay lasts at most `realMs` real milliseconds and the rest of
// it is skipped: job polls of 4 s come quickly, yet a server that makes media in real time
// (dev_cloud running ffmpeg) still gets real time between two polls. Installs itself.
class BriskClock : public Clock {
public:
    explicit BriskClock(qint64 realMs = 100);
    ~BriskClock() override;

    qint64 nowMs() const override;
    QCoro::Task<> delay(qint64 ms) override;
    // Delays asked for so far.
    int delayCount() const { return m_count; }

private:
    qint64 m_realMs;
    qint64 m_skipped = 0;
    int m_count = 0;
};

}  // namespace testing
