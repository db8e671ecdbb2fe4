/*
 * Reads job records for the studio's stages, which submit a job, pass the answer to settle(), test
 * the final record with failed() and then take texts, lists or media addresses out of its result.
 * The readers keep no state, and those that take the optional result accept none, so a record
 * without a result needs no test of its own by the caller.
 */
#include "features/ugc/ugc_job_record.h"

#include "core/failures.h"
#include "utils/api_errors.h"

QCoro::Task<Json> UgcJobRecord::settle(std::shared_ptr<ApiService> api, Json answer, qint64 timeoutMs)
{
    const std::optional<QString> state = status(answer);
    const Json* id = json::member(answer, "id");
    // An answer without a status but with an id is still waited for.
    if (state == QLatin1String("completed") || state == QLatin1String("failed") || !id || id->is_null()) {
        co_return answer;
    }
    co_return co_await api->waitJob(json::textForm(*id), timeoutMs);
}

bool UgcJobRecord::failed(const Json& job) { return status(job) == QLatin1String("failed"); }

QString UgcJobRecord::failureText(const Json& job, const QString& fallback)
{
    return json::textOr(job, "error", fallback);
}

std::optional<QString> UgcJobRecord::status(const Json& job) { return json::optionalText(job, "status"); }

std::optional<Json> UgcJobRecord::result(const Json& job)
{
    if (const Json* value = json::member(job, "result"); value && value->is_object()) {
        return *value;
    }
    return std::nullopt;
}

QString UgcJobRecord::text(const std::optional<Json>& result, const char* key)
{
    return result ? json::textOr(*result, key) : QString();
}

Json UgcJobRecord::list(const std::optional<Json>& result, const char* key, const QString& what)
{
    if (!result) {
        return Json::array();
    }
    const Json* value = json::member(*result, key);
    if (!value || value->is_null()) {
        return Json::array();
    }
    if (!value->is_array()) {
        throw TypeFailure(what + QStringLiteral(": \"") + QLatin1String(key) + QStringLiteral("\" is not a list"));
    }
    return *value;
}

QString UgcJobRecord::mediaUrl(const std::optional<Json>& result, const char* key)
{
    if (!result) {
        return {};
    }
    return ApiService::resolveMediaUrl(json::optionalText(*result, key));
}

bool UgcJobRecord::worthRepeating(const std::exception_ptr& failure)
{
    // The pointer has to be rethrown to reach the exception's type; what is not a std::exception
    // counts as worth repeating.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return !ApiErrors::looksStuck(e) && !ApiErrors::isRateLimit(e);
    } catch (...) {
    }
    return true;
}
