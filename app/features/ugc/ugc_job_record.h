#pragma once

#include "core/json_util.h"
#include "services/api_service.h"

#include <QString>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

// How the studio reads a job record: the wait on a running job, the failed test with its
// text, the result map and the media addresses in it.
class UgcJobRecord {
public:
    UgcJobRecord() = delete;

    // The submit's answer when it is final or has no id; else the record that the job wait
    // gives for its id.
    static QCoro::Task<Json> settle(std::shared_ptr<ApiService> api, Json answer,
                                    qint64 timeoutMs = ApiService::kDefaultWaitMs);

    static bool failed(const Json& job);
    // "error" as text, or `fallback` when it is absent or null.
    static QString failureText(const Json& job, const QString& fallback);
    // "status" as text, none when absent or null.
    static std::optional<QString> status(const Json& job);
    // "result" when it is a map.
    static std::optional<Json> result(const Json& job);
    // A member of the result as text; empty when there is no result or no such member.
    static QString text(const std::optional<Json>& result, const char* key);
    // The result's list under `key`: empty when there is no result or the value is absent or
    // null; a value of another kind fails (TypeFailure naming `what`).
    static Json list(const std::optional<Json>& result, const char* key, const QString& what);
    // A media address of the result made absolute; empty when absent.
    static QString mediaUrl(const std::optional<Json>& result, const char* key);

    // Whether a thrown failure may be tried once more with a fresh upload: not for a stuck
    // slot (time-outs, busy answers) nor for throttling.
    static bool worthRepeating(const std::exception_ptr& failure);
};
