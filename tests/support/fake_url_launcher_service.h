#pragma once

#include "engine/services/url_launcher_service.h"

#include <QStringList>
#include <QUrl>

namespace testing {

// Registers itself as the url launcher for its lifetime and records what was asked;
// nothing is really opened.
class FakeUrlLauncherService : public UrlLauncherService {
public:
    FakeUrlLauncherService();
    ~FakeUrlLauncherService() override;

    bool canLaunchUrl(const QUrl& url) override;
    bool launchUrl(const QUrl& url) override;
    bool openDocument(const QString& localPath) override;

    // What the next calls answer (true by default).
    bool canLaunch = true;
    bool launchSucceeds = true;
    bool openSucceeds = true;

    QList<QUrl> launchedUrls;
    QStringList openedDocuments;

private:
    UrlLauncherService* m_previous;
};

}  // namespace testing
