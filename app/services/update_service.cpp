/*
 * Sends one GET request with the platform, the running version and the locale, and parses the JSON
 * object that comes back.
 */
#include "services/update_service.h"

#include "core/app_config.h"
#include "core/http_client.h"

#include <QUrlQuery>

UpdateService::UpdateService(std::shared_ptr<HttpClient> client) : m_client(std::move(client)) {}

QCoro::Task<std::optional<AppUpdateInfo>> UpdateService::checkForUpdate()
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("platform"), QStringLiteral("windows"));
    query.addQueryItem(QStringLiteral("current"), AppConfig::version());
    query.addQueryItem(QStringLiteral("locale"), QStringLiteral("cn"));
    try {
        const QString path = QString::fromLatin1("/api/v1/site/app/update");
        // The path and query are locals of the coroutine, so they stay alive while the request is
        // pending.
        const HttpAnswer answer = co_await m_client->get(path, query);
        if (!answer.body.is_object()) {
            co_return std::nullopt;
        }
        // Parsing stays inside the try, so a std::exception thrown by fromJson also ends as no
        // update info.
        co_return AppUpdateInfo::fromJson(answer.body);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

const Provider<UpdateService> updateServiceProvider{
    "updateServiceProvider",
    [](ProviderContainer& c) { return std::make_shared<UpdateService>(c.readShared(apiClientProvider)); }};
