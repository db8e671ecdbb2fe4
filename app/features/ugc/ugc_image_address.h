#pragma once

#include "services/api_service.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

// The image address the studio sends to the cloud: never one that names this machine when
// the image exists as a local file, because the cloud cannot fetch it from there.
class UgcImageAddress {
public:
    UgcImageAddress() = delete;

    // A usable remote address as it is; else the local file uploaded; else the remote
    // address even when it is a loopback one. `forceLocalUpload` uploads an existing local
    // file in any case. Fails when neither is there.
    static QCoro::Task<QString> forApi(std::shared_ptr<ApiService> api, std::optional<QString> localPath,
                                       std::optional<QString> remoteUrl, bool forceLocalUpload = false);

    // A server-relative path, or an address of 127.0.0.1, localhost, 0.0.0.0 or [::1].
    static bool isLoopback(const QString& url);
};
