/*
 * Runs the account requests against the server and keeps the locally stored token and e-mail in
 * line with their outcome. Login and registration differ in path, body and fallback error text;
 * both go through signIn, which checks the answer before it stores anything. When the token cannot
 * be stored, the session the server has just opened is closed again and the sign-in fails as a
 * whole. Reading the current user turns every failure into "none", while signing out ends with the
 * stored values cleared even if the server could not be told.
 */
#include "services/auth_service.h"

#include "core/failures.h"
#include "core/http_client.h"
#include "core/local_prefs.h"

#include <QDebug>
#include <QNetworkRequest>

namespace {

// "ok" counts only as the JSON value true.
bool isOk(const Json& body)
{
    const Json* ok = json::member(body, "ok");
    return ok && ok->is_boolean() && ok->get<bool>();
}

}  // namespace

AuthService::AuthService(std::shared_ptr<HttpClient> client) : m_client(std::move(client)) {}

QCoro::Task<LoginResult> AuthService::signIn(QString path, Json body, QString refusal)
{
    const HttpAnswer answer = co_await m_client->post(std::move(path), std::move(body));
    if (!isOk(answer.body)) {
        throw Failure(json::textOr(answer.body, "error", refusal));
    }
    const Json* user = json::member(answer.body, "user");
    if (!user || !user->is_object()) {
        throw TypeFailure(QStringLiteral("account: the answer's \"user\" is not an object"));
    }
    LoginResult result{json::textOr(answer.body, "token"), CloudUser::fromJson(*user)};
    // Token first: once the e-mail and the state follow, the next request carries it.
    bool stored = false;
    // A catch block cannot contain co_await, so the failure is just recorded in `stored` and the
    // session is closed after the block.
    try {
        co_await LocalPrefs::setToken(result.token);
        stored = true;
    } catch (const std::exception& error) {
        qWarning().noquote() << "sign-in not kept:" << failureText(error);
    }
    if (!stored) {
        // The session the server just opened would stay open with nobody holding it.
        co_await closeSession(result.token);
        throw Failure(
            QStringLiteral("无法保存登录状态：系统钥匙串不可用或授权已取消。请确认桌面的密钥环（Secret Service）"
                           "已启动并解锁后重新登录。"));
    }
    co_await LocalPrefs::setEmail(result.user.email);
    co_return result;
}

QCoro::Task<> AuthService::closeSession(QString token)
{
    // The token was not stored, so this one-off client gets it through its own request hook, on
    // the same base address. It is a local of the coroutine and lives until the awaited post is
    // done.
    HttpClient client(m_client->baseUrl(), [token](QNetworkRequest* request) -> QCoro::Task<> {
        request->setRawHeader("Authorization", "Bearer " + token.toUtf8());
        co_return;
    });
    // signIn throws its own message after this call; a failed logout must not take that message's
    // place.
    try {
        co_await client.post(QStringLiteral("/api/v1/auth/logout"));
    } catch (...) {
        // The session times out on the server by itself.
    }
}

QCoro::Task<LoginResult> AuthService::login(QString email, QString password)
{
    Json body = Json::object();
    body["email"] = json::toStd(email);
    body["password"] = json::toStd(password);
    co_return co_await signIn(QStringLiteral("/api/v1/auth/login"), std::move(body), QStringLiteral("login_failed"));
}

QCoro::Task<LoginResult> AuthService::registerAccount(QString email, QString password, QString name)
{
    Json body = Json::object();
    body["email"] = json::toStd(email);
    body["password"] = json::toStd(password);
    body["name"] = json::toStd(name);
    co_return co_await signIn(QStringLiteral("/api/v1/auth/register"), std::move(body),
                              QStringLiteral("register_failed"));
}

QCoro::Task<std::optional<CloudUser>> AuthService::me()
{
    try {
        // Read inside the try, so a secret store that fails also counts as nobody signed in.
        // Without a token no request is sent.
        const std::optional<QString> token = co_await LocalPrefs::getToken();
        if (!token || token->isEmpty()) {
            co_return std::nullopt;
        }
        const HttpAnswer answer = co_await m_client->get(QStringLiteral("/api/v1/auth/me"));
        const Json* user = json::member(answer.body, "user");
        if (!isOk(answer.body) || !user || !user->is_object()) {
            co_return std::nullopt;
        }
        co_return CloudUser::fromJson(*user);
    } catch (...) {
        // The stored token stays where it is, so a later call can still find the user after a
        // passing network failure.
        co_return std::nullopt;
    }
}

QCoro::Task<> AuthService::logout()
{
    // The request goes out while the token is still stored. clearAuth stands outside the try, so a
    // failure to remove the sign-in does reach the caller.
    try {
        co_await m_client->post(QStringLiteral("/api/v1/auth/logout"));
    } catch (...) {
        // The sign-in is removed whatever the server says.
    }
    co_await LocalPrefs::clearAuth();
}

const Provider<AuthService> authServiceProvider{"authServiceProvider", [](ProviderContainer& container) {
                                                    return std::make_shared<AuthService>(
                                                        container.readShared(apiClientProvider));
                                                }};
