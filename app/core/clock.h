#pragma once

#include <QtGlobal>

#include <QCoroTask>

#include <functional>

class QObject;

// Time source of the app. Production uses the wall clock; tests install a fake one so
// that long waits (a 2400 s job wait) run in milliseconds.
class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since the epoch.
    virtual qint64 nowMs() const;
    // Completes after `ms` milliseconds without blocking the event loop.
    virtual QCoro::Task<> delay(qint64 ms);
    // Calls `tick` every `intervalMs` milliseconds until `context` is destroyed. By default
    // the ticks come from a Qt timer on wall time, also under a test clock whose delays end at
    // once (a page that repeats would carry its time away); a clock that moves only when told
    // may tick on its own time.
    virtual void repeat(qint64 intervalMs, QObject* context, std::function<void()> tick);

    // The clock in force; the wall clock unless a test installed another.
    static Clock& instance();
    // Installs `clock` (not owned); nullptr restores the wall clock.
    static void install(Clock* clock);
};
