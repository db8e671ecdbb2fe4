/*
 * Hands an address to the platform's launcher once the launcher exists, the address is valid and
 * the launcher accepts it; openCorvantaWeb ignores whether that worked.
 */
#include "features/settings/corvanta_web.h"

#include "core/app_config.h"
#include "engine/services/url_launcher_service.h"

bool launchUrlIfPossible(const QUrl& url)
{
    UrlLauncherService* launcher = UrlLauncherService::instance();
    if (!launcher || !url.isValid() || !launcher->canLaunchUrl(url)) {
        return false;
    }
    return launcher->launchUrl(url);
}

QCoro::Task<> openCorvantaWeb()
{
    launchUrlIfPossible(QUrl(AppConfig::webSite()));
    co_return;
}
