#pragma once

#include "core/provider_container.h"
#include "models/app_update_info.h"

#include <QCoroTask>

#include <memory>
#include <optional>

class HttpClient;

// Asks the cloud service whether a newer version of the app exists.
class UpdateService {
public:
    explicit UpdateService(std::shared_ptr<HttpClient> client);

    // None when the check fails in any way (network, status, an answer that is no object).
    QCoro::Task<std::optional<AppUpdateInfo>> checkForUpdate();

private:
    std::shared_ptr<HttpClient> m_client;
};

extern const Provider<UpdateService> updateServiceProvider;
