#pragma once

#include <QString>
#include <QtGlobal>

// The two time texts of the module screens, in local time with two-digit fields
// ("MM-dd HH:mm"): record titles end with shortNow(), result cards show time(ms).
class ModuleTimeFormat {
public:
    // The Clock's now.
    static QString shortNow();
    // "" for a time below 1.
    static QString time(qint64 epochMs);
};
