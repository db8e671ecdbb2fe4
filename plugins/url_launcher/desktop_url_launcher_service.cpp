/*
 * Checks URLs and paths before handing them to the desktop through QDesktopServices.
 */
#include "desktop_url_launcher_service.h"

#include <QDesktopServices>
#include <QFileInfo>

bool DesktopUrlLauncherService::canLaunchUrl(const QUrl& url)
{
    if (!url.isValid() || url.scheme().isEmpty()) {
        return false;
    }
    if (url.isLocalFile()) {
        // True for folders as well as files.
        return QFileInfo::exists(url.toLocalFile());
    }
    const QString scheme = url.scheme().toLower();
    // A web address needs a host. Other schemes, such as mailto, have none and pass without a
    // check that some program handles them.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        return !url.host().isEmpty();
    }
    return true;
}

bool DesktopUrlLauncherService::launchUrl(const QUrl& url)
{
    return canLaunchUrl(url) && QDesktopServices::openUrl(url);
}

bool DesktopUrlLauncherService::openDocument(const QString& localPath)
{
    if (localPath.isEmpty() || !QFileInfo::exists(localPath)) {
        return false;
    }
    // Made absolute, since a relative path would give a URL that names no fixed place.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(localPath).absoluteFilePath()));
}
