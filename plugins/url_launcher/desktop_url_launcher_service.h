#pragma once

#include "engine/services/url_launcher_service.h"

// The url launcher over QDesktopServices (the system browser, the associated program).
class DesktopUrlLauncherService : public UrlLauncherService {
public:
    bool canLaunchUrl(const QUrl& url) override;
    bool launchUrl(const QUrl& url) override;
    bool openDocument(const QString& localPath) override;
};
