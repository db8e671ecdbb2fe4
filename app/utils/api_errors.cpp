/*
 * Reduces a failure to one raw line of text, then matches lower-cased fragments and the HTTP
 * status to choose the user's message or a yes/no class. raw() is the common source: it puts "HTTP
 * <status>" in front of the server's own message, so the text overloads can recognise a status
 * without the exception. friendly() tests its cases in order and the first match wins; what
 * matches nothing is shown shortened. No state is kept between calls.
 */
#include "utils/api_errors.h"

#include "core/failures.h"
#include "core/http_client.h"

#include <QRegularExpression>

namespace {

// The comparison is case-sensitive, so `low` must be lower-cased already and the words written in
// lower case. They are read as UTF-8 because some are Chinese.
bool containsAny(const QString& low, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (low.contains(QString::fromUtf8(word))) {
            return true;
        }
    }
    return false;
}

// `number` standing alone: no ASCII letter, digit or underscore right before or after it.
bool hasWholeNumber(const QString& low, const char* number)
{
    // The lookarounds keep longer numbers and identifiers out: "404" is found in "code=404," but
    // not in "14045" or "err_404".
    const QRegularExpression pattern(QStringLiteral("(?<![A-Za-z0-9_])%1(?![A-Za-z0-9_])").arg(QLatin1String(number)));
    return pattern.match(low).hasMatch();
}

QString withEndpoint(const QString& message, const std::optional<QString>& endpoint)
{
    if (!endpoint || endpoint->isEmpty()) {
        return message;
    }
    return message + QStringLiteral("\n接口：") + *endpoint;
}

}  // namespace

std::optional<int> ApiErrors::statusOf(const std::exception& error)
{
    if (const auto* http = dynamic_cast<const HttpFailure*>(&error)) {
        return http->status();
    }
    return std::nullopt;
}

std::optional<QString> ApiErrors::fromResponseData(const Json& body)
{
    if (body.is_object()) {
        const std::optional<QString> code = json::optionalText(body, "code");
        std::optional<QString> message;
        // The first key with a non-null value decides, in this order; if its text is empty, the
        // later keys are not tried and there is no message.
        for (const char* key : {"error", "message", "msg"}) {
            if (const Json* value = json::member(body, key); value && !value->is_null()) {
                message = json::textForm(*value);
                break;
            }
        }
        if (!message || message->isEmpty()) {
            return std::nullopt;
        }
        // A code goes in front so that callers can match it: code "user_busy" with message "wait"
        // gives "user_busy: wait". The text "null" counts as no code.
        if (code && !code->isEmpty() && *code != QLatin1String("null")) {
            return *code + QStringLiteral(": ") + *message;
        }
        return message;
    }
    if (body.is_string()) {
        const QString text = json::textForm(body).trimmed();
        // A plain string body is taken as the message, but not an HTML page, which would be no use
        // to the user.
        if (!text.isEmpty() && !looksLikeHtml(text)) {
            return text;
        }
    }
    return std::nullopt;
}

bool ApiErrors::looksLikeHtml(const QString& text)
{
    const QString low = text.trimmed().toLower();
    return containsAny(low, {"<!doctype html", "<html", "<head", "<body", "</html>"});
}

QString ApiErrors::raw(const std::exception& error)
{
    const auto* http = dynamic_cast<const HttpFailure*>(&error);
    if (!http) {
        return failureText(error);
    }
    const std::optional<QString> message = http->answer() ? fromResponseData(http->answer()->body) : std::nullopt;
    const std::optional<int> status = http->status();
    if (message && !message->isEmpty() && !looksLikeHtml(*message)) {
        // friendly() and isUserBusy() look for this "HTTP <status>" form in lower case, so
        // changing it means changing their fragments too.
        return status ? QStringLiteral("HTTP %1：%2").arg(*status).arg(*message) : *message;
    }
    if (status) {
        return QStringLiteral("HTTP %1").arg(*status);
    }
    return http->hasMessage() ? http->message() : http->toString();
}

std::optional<QString> ApiErrors::endpoint(const std::exception& error)
{
    const auto* http = dynamic_cast<const HttpFailure*>(&error);
    if (!http) {
        return std::nullopt;
    }
    const HttpRequestInfo& request = http->request();
    // An empty URL or a bare "/" names no endpoint, so the address is put together from base and
    // path instead.
    if (!request.fullUrl.isEmpty() && request.fullUrl != QLatin1String("/")) {
        return request.fullUrl;
    }
    const QString& base = request.baseUrl;
    const QString& path = request.path;
    if (base.isEmpty() && path.isEmpty()) {
        return std::nullopt;
    }
    if (path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"))) {
        return path;
    }
    // Joins with exactly one slash: "base/" and "/v1" give "base/v1", and so do "base" and "v1"
    // below.
    if (base.endsWith(QLatin1Char('/')) && path.startsWith(QLatin1Char('/'))) {
        return base + path.mid(1);
    }
    if (!base.endsWith(QLatin1Char('/')) && !path.isEmpty() && !path.startsWith(QLatin1Char('/'))) {
        return base + QLatin1Char('/') + path;
    }
    return base + path;
}

QString ApiErrors::fallback(const QString& rawText)
{
    QString text = rawText;
    for (const QString& prefix :
         {QStringLiteral("Exception: "), HttpFailure::kBadResponsePrefix, HttpFailure::kUnknownPrefix}) {
        // Removes the first occurrence of each prefix wherever it stands, since raw() may have put
        // a status before it.
        const qsizetype at = text.indexOf(prefix);
        if (at >= 0) {
            text.remove(at, prefix.size());
        }
    }
    text = text.trimmed();
    // Counts UTF-16 units: 180 stay whole, while 181 or more become 180 and an ellipsis.
    if (text.size() > 180) {
        text = text.left(180) + QStringLiteral("…");
    }
    return text;
}

// The order of the cases matters. Throttling and named error codes come before the statuses, so a
// specific reason beats the general text for its status: "HTTP 401：invalid_credentials" reports a
// wrong password, not an expired login.
QString ApiErrors::friendly(const std::exception& error)
{
    const QString rawText = raw(error);
    const QString low = rawText.toLower();
    const std::optional<int> status = statusOf(error);
    const std::optional<QString> ep = endpoint(error);

    if (isRateLimit(error)) {
        return withEndpoint(QStringLiteral("请求过于频繁，请稍后再试。"), ep);
    }
    if (low.contains(QLatin1String("invalid_credentials"))) {
        return QStringLiteral("邮箱或密码错误，请重试。");
    }
    if (low.contains(QLatin1String("email_already_registered"))) {
        return QStringLiteral("该邮箱已注册，请直接登录。");
    }
    if (containsAny(low, {"email and password", "min 6"})) {
        return QStringLiteral("请填写有效邮箱，且密码至少 6 位。");
    }
    if (containsAny(low, {"connection", "socketexception", "failed host lookup", "network is unreachable"})) {
        return withEndpoint(QStringLiteral("无法连接服务器，请确认平台已启动后再试。"), ep);
    }
    // Comparing an empty optional with 409 is false, so failures without a status are judged by
    // their text alone.
    if (containsAny(low, {"user_busy", "请等待当前任务", "http 409"}) || status == 409) {
        return withEndpoint(
            QStringLiteral(
                "当前仍有进行中的 AI 任务。若界面已不在生成、任务实际已挂掉，请点「取消卡住的任务」后重试。"),
            ep);
    }
    if (low.contains(QLatin1String("job_timeout"))) {
        return withEndpoint(QStringLiteral("等待结果超时。服务器任务可能仍占用名额，请点「取消卡住的任务」后重试。"),
                            ep);
    }
    // The bare number also catches failures that carry no status but mention 404 in their text.
    if (status == 404 || low.contains(QLatin1String("http 404")) || hasWholeNumber(low, "404")) {
        return withEndpoint(
            QStringLiteral("服务接口不可用（可能平台未更新或未重启）。请重启 corvanta-platform 后再试。"), ep);
    }
    if (status == 401 || containsAny(low, {"http 401", "unauthorized", "invalid_token"})) {
        return withEndpoint(QStringLiteral("未登录或登录已过期，请重新登录后再试。"), ep);
    }
    if (status == 402 || containsAny(low, {"http 402", "insufficient"})) {
        return QStringLiteral("积分不足，请先充值。");
    }
    if (status == 500 || low.contains(QLatin1String("http 500"))) {
        return withEndpoint(QStringLiteral("服务器处理失败，请稍后重试。"), ep);
    }
    if (containsAny(low, {"本地素材无法被", "找不到文件"})) {
        return QStringLiteral("素材链接已失效，请重新选择图片后再试。");
    }
    // raw() has already dropped HTML found in a response body, so this concerns markup in the
    // failure's own text.
    if (looksLikeHtml(rawText)) {
        return withEndpoint(status ? QStringLiteral("请求失败（HTTP %1），请稍后重试。").arg(*status)
                                   : QStringLiteral("请求失败，请稍后重试。"),
                            ep);
    }
    return withEndpoint(fallback(rawText), ep);
}

QString ApiErrors::friendly(const std::exception_ptr& error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so it is answered first; fallback()
    // strips the prefix and leaves "unknown error".
    if (!error) {
        return fallback(QStringLiteral("Exception: unknown error"));
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return friendly(e);
    } catch (...) {
    }
    return fallback(QStringLiteral("Exception: unknown error"));
}

bool ApiErrors::isRateLimit(const std::exception_ptr& error)
{
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isRateLimit(e);
    } catch (...) {
    }
    return false;
}

bool ApiErrors::isRateLimit(const QString& text)
{
    const QString low = text.toLower();
    // "throttl" covers both "throttled" and "throttling"; 429 must stand alone, so an id such as
    // 14290 does not count.
    return containsAny(low, {"rate_limit", "rate limit", "too many requests", "throttl", "quota exceeded", "限流"}) ||
           hasWholeNumber(low, "429");
}

// No separate status test is needed: raw() writes status 429 into the text as "HTTP 429".
bool ApiErrors::isRateLimit(const std::exception& error) { return isRateLimit(raw(error)); }

bool ApiErrors::isUserBusy(const QString& text)
{
    const QString low = text.toLower();
    // The Chinese fragments also match the busy message friendly() produces, so text already shown
    // to the user can still be classified. "ai" is in lower case because the text has been
    // lowered.
    return containsAny(low, {"user_busy", "http 409", "请等待当前任务", "进行中的 ai 任务", "进行中："});
}

bool ApiErrors::isUserBusy(const std::exception& error) { return statusOf(error) == 409 || isUserBusy(raw(error)); }

bool ApiErrors::looksStuck(const QString& text)
{
    const QString low = text.toLower();
    // Stuck means either busy or timed out while waiting; the last fragment is the opening of
    // friendly()'s own timeout message.
    return isUserBusy(text) || containsAny(low, {"job_timeout", "等待结果超时"});
}

bool ApiErrors::looksStuck(const std::exception& error)
{
    const QString low = raw(error).toLower();
    return isUserBusy(error) || containsAny(low, {"job_timeout", "等待结果超时"});
}
