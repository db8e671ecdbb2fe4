#pragma once

#include <QtGlobal>

#include <QCoroTask>

// Time source of the app. Production uses the wall clock; tests install a fake one so
// that long waits (a 2400 s job wait) run in milliseconds.
class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since the epoch.
    virtual qint64 nowMs() const;
    // Completes after `ms` milliseconds without blocking the event loop.
    virtual QCoro::Task<> delay(qint64 ms);

    // The clock in force; the wall clock unless a test installed another.
    static Clock& instance();
    // Installs `clock` (not owned); nullptr restores the wall clock.
    static void install(Clock* clock);
};
