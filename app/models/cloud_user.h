#pragma once

#include "core/json_util.h"

#include <QString>

// The signed-in account as the app keeps it: only its e-mail.
struct CloudUser {
    QString email;

    // "email" as text; empty when absent or null. Other members are not read.
    static CloudUser fromJson(const Json& map);
};
