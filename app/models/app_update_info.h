#pragma once

#include "core/json_util.h"

#include <QString>

#include <optional>

// The answer of the update check.
struct AppUpdateInfo {
    bool updateAvailable = false;
    QString latest;
    std::optional<QString> current;
    QString url;
    QString notes;

    // Lenient: only the JSON value true counts as an update; texts take the text form.
    static AppUpdateInfo fromJson(const Json& map);
};
