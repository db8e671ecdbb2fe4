/*
 * Turns epoch milliseconds into short local time text; shortNow() goes through time(), so both
 * share one format.
 */
#include "widgets/module_screen/module_time_format.h"

#include "core/clock.h"

#include <QDateTime>

QString ModuleTimeFormat::shortNow() { return time(Clock::instance().nowMs()); }

QString ModuleTimeFormat::time(qint64 epochMs)
{
    if (epochMs < 1) {
        return {};
    }
    return QDateTime::fromMSecsSinceEpoch(epochMs).toLocalTime().toString(QStringLiteral("MM-dd HH:mm"));
}
