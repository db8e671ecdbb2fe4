/*
 * Chooses the image address for a cloud request: the remote address is resolved and tested for
 * loopback, then either handed back as it is or replaced by what the upload of the local file
 * returns.
 */
#include "features/ugc/ugc_image_address.h"

#include "core/failures.h"
#include "services/media_cache.h"

QCoro::Task<QString> UgcImageAddress::forApi(std::shared_ptr<ApiService> api, std::optional<QString> localPath,
                                             std::optional<QString> remoteUrl, bool forceLocalUpload)
{
    const QString resolved = remoteUrl && !remoteUrl->isEmpty() ? ApiService::resolveMediaUrl(remoteUrl) : QString();
    const bool usable = !resolved.isEmpty() && !isLoopback(resolved);
    const bool local = MediaCache::isLocalFile(localPath);
    if ((forceLocalUpload || !usable) && local) {
        co_return co_await api->ensureRemoteImage(*localPath);
    }
    // A loopback address without a local file gets past this test and is returned below; only a
    // missing or empty one fails.
    if (!usable && resolved.isEmpty()) {
        throw Failure(QStringLiteral("缺少可用图片（本地与远端都不可用）"));
    }
    co_return resolved;
}

bool UgcImageAddress::isLoopback(const QString& url)
{
    const QString lower = url.toLower();
    return lower.startsWith(QLatin1Char('/')) || lower.contains(QLatin1String("://127.0.0.1")) ||
           lower.contains(QLatin1String("://localhost")) || lower.contains(QLatin1String("://0.0.0.0")) ||
           lower.contains(QLatin1String("://[::1]"));
}
