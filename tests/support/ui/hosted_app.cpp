/*
 * Puts the app into an engine view of the given size, shows it at once and takes pictures of that
 * view.
 */
#include "support/ui/hosted_app.h"

#include "app/corvanta_app.h"
#include "engine_view.h"

#include <QDir>
#include <QTest>

namespace testing {

HostedApp::HostedApp(ProviderContainer& container, QSize size)
    : m_view(std::make_unique<EngineView>(size.width(), size.height()))
{
    m_app = new CorvantaApp(container);
    m_view->setRootWidget(m_app);
    m_view->show();
}

// Defined here because the unique_ptr needs the complete EngineView to delete it, and the header
// only declares that class.
HostedApp::~HostedApp() = default;

const ScreenContext& HostedApp::context() const { return m_app->context(); }

bool HostedApp::waitExposed() { return QTest::qWaitForWindowExposed(m_view.get()); }

QImage HostedApp::grab() const { return m_view->grab().toImage(); }

bool HostedApp::save(const QString& dir, const QString& name) const
{
    QDir().mkpath(dir);
    return grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

}  // namespace testing
