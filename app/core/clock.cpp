/*
 * Implements waiting and repeating with Qt timers, which need a running event loop in the calling
 * thread, and hands out either the installed clock or the wall clock.
 */
#include "core/clock.h"

#include <QDateTime>
#include <QTimer>

#include <QCoroTimer>

namespace {
Clock* g_installed = nullptr;
}

qint64 Clock::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

QCoro::Task<> Clock::delay(qint64 ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    // A negative wait counts as zero, so it still completes through the event loop.
    timer.start(std::chrono::milliseconds(std::max<qint64>(ms, 0)));
    co_await timer;
}

void Clock::repeat(qint64 intervalMs, QObject* context, std::function<void()> tick)
{
    // As a child of the context, the timer stops and is deleted with it.
    auto* timer = new QTimer(context);
    // A zero interval would fire on every pass of the event loop, hence the minimum of 1 ms.
    timer->setInterval(std::chrono::milliseconds(std::max<qint64>(intervalMs, 1)));
    QObject::connect(timer, &QTimer::timeout, context, std::move(tick));
    timer->start();
}

Clock& Clock::instance()
{
    static Clock wall;
    return g_installed ? *g_installed : wall;
}

void Clock::install(Clock* clock) { g_installed = clock; }
