#pragma once

#include "core/json_util.h"

#include <QString>

#include <exception>
#include <optional>

// Turns any failure into the one message the user sees and classifies failures for the
// screens' decisions (stuck slot, busy user, throttling). Pure functions.
class ApiErrors {
public:
    static QString friendly(const std::exception& error);
    // A caught exception of any type; one that is no std::exception gets a generic text.
    static QString friendly(const std::exception_ptr& error);

    static bool looksStuck(const std::exception& error);
    static bool looksStuck(const QString& text);
    static bool isUserBusy(const std::exception& error);
    static bool isUserBusy(const QString& text);
    static bool isRateLimit(const std::exception& error);
    static bool isRateLimit(const QString& text);
    // A caught exception of any type; one that is no std::exception is no throttling.
    static bool isRateLimit(const std::exception_ptr& error);

private:
    static QString raw(const std::exception& error);
    static std::optional<QString> fromResponseData(const Json& body);
    static bool looksLikeHtml(const QString& text);
    static std::optional<QString> endpoint(const std::exception& error);
    static std::optional<int> statusOf(const std::exception& error);
    static QString fallback(const QString& raw);
};
