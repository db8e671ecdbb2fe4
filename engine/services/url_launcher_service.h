#pragma once

#include "corvanta_engine.h"

#include <QString>
#include <QUrl>

// Opening addresses and local documents with the system's programs. The url launcher
// plugin registers the real one; tests register a fake.
class CV_ENGINE_EXPORT UrlLauncherService {
public:
    UrlLauncherService() = default;
    virtual ~UrlLauncherService();
    UrlLauncherService(const UrlLauncherService&) = delete;
    UrlLauncherService& operator=(const UrlLauncherService&) = delete;

    // The registered service, or null before a plugin (or a test) registered one.
    static UrlLauncherService* instance();
    static void setInstance(UrlLauncherService* service);

    // Whether the system has a handler for the address (a browser for http/https).
    virtual bool canLaunchUrl(const QUrl& url) = 0;
    // Opens the address in the system's default handler; false when that failed.
    virtual bool launchUrl(const QUrl& url) = 0;
    // Opens a local file or folder with its associated program; false when that failed.
    virtual bool openDocument(const QString& localPath) = 0;
};
