#pragma once

#include "core/local_prefs.h"
#include "core/navigation.h"
#include "services/auth_user_notifier.h"
#include "support/cloud_fixture.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/temp_data_root.h"
#include "support/test_files.h"
#include "widgets/screen_context.h"

#include <QImage>
#include <QTest>
#include <QWidget>

#include <memory>

namespace modtest {

using testing::FakeAnswer;

// Records where pages go.
class RecordingNavigation : public Navigation {
public:
    void go(const QString& location) override { m_location = location; }
    QString location() const override { return m_location; }

private:
    QString m_location = QStringLiteral("/");
};

// A signed-in user, the fake cloud, the fake clock and a 1280 x 720 root view that
// module screens are opened in.
class ModuleTestHost {
public:
    ModuleTestHost()
    {
        m_home = std::make_unique<testing::TempDataRoot>();
        m_cloud = std::make_unique<testing::CloudFixture>();
        testing::await(LocalPrefs::setToken(QStringLiteral("tok-1")));
        server().on("GET", "/api/v1/auth/me",
                    FakeAnswer::json(Json{{"ok", true}, {"user", {{"email", "a@b.c"}, {"credits", 10}}}}));
        auto& auth = m_cloud->container().read(authUserProvider);
        QTest::qWaitFor([&auth] { return auth.state().has_value(); }, 5000);
        m_root = std::make_unique<QWidget>();
        m_root->resize(1280, 720);
        m_cloud->container().attachTo(m_root.get());
        m_root->show();
    }
    ~ModuleTestHost()
    {
        m_root.reset();
        QTest::qWait(0);
        testing::await(LocalPrefs::clearAuth());
    }

    testing::FakeCloudServer& server() { return m_cloud->server(); }
    ProviderContainer& container() { return m_cloud->container(); }
    testing::FakeClock& clock() { return m_clock; }
    QWidget* root() const { return m_root.get(); }
    QString dataRoot() const { return m_home->dataRoot(); }
    QString historyFile(const QString& id) const
    {
        return m_home->dataRoot() + QStringLiteral("/history/a@b.c/") + id + QStringLiteral(".json");
    }

    ScreenContext context(std::optional<QString> draft = std::nullopt)
    {
        return ScreenContext{&m_cloud->container(), &m_navigation, m_root.get(), std::move(draft)};
    }

    // Shows `page` filling the root view, replacing the one shown.
    template <typename Screen>
    Screen* open(std::optional<QString> draft = std::nullopt)
    {
        close();
        auto* screen = new Screen(context(std::move(draft)), m_root.get());
        screen->setGeometry(m_root->rect());
        screen->show();
        m_page = screen;
        return screen;
    }
    void close()
    {
        delete m_page.data();
        m_page = nullptr;
    }

    // A PNG file of a plain colour, and the route that serves it.
    QString makePng(const QString& name, QColor color = QColor(0x0F, 0x76, 0x6E), QSize size = QSize(90, 160))
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        const QString path = m_home->path(name);
        image.save(path);
        return path;
    }
    void serveImage(const QString& route, const QString& file)
    {
        server().on("GET", route, FakeAnswer::file(file, "image/png"));
    }

private:
    testing::FakeClock m_clock;
    std::unique_ptr<testing::TempDataRoot> m_home;
    std::unique_ptr<testing::CloudFixture> m_cloud;
    RecordingNavigation m_navigation;
    std::unique_ptr<QWidget> m_root;
    QPointer<QWidget> m_page;
};

}  // namespace modtest
