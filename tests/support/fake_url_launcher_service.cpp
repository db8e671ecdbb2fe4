/*
 * Swaps itself in as the global url launcher, logs each launch or open request, and answers from
 * flags the test sets.
 */
#include "fake_url_launcher_service.h"

namespace testing {

FakeUrlLauncherService::FakeUrlLauncherService() : m_previous(UrlLauncherService::instance())
{
    UrlLauncherService::setInstance(this);
}

FakeUrlLauncherService::~FakeUrlLauncherService()
{
    // Restores the earlier launcher only while this one is current, so a replacement installed
    // later stays in place.
    if (UrlLauncherService::instance() == this) {
        UrlLauncherService::setInstance(m_previous);
    }
}

bool FakeUrlLauncherService::canLaunchUrl(const QUrl&) { return canLaunch; }

bool FakeUrlLauncherService::launchUrl(const QUrl& url)
{
    launchedUrls.append(url);
    return launchSucceeds;
}

bool FakeUrlLauncherService::openDocument(const QString& localPath)
{
    openedDocuments.append(localPath);
    return openSucceeds;
}

}  // namespace testing
