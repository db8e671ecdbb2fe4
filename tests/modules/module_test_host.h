#pragma once

#include "core/local_prefs.h"
#include "app/app_router.h"
#include "app/corvanta_app.h"
#include "features/img2img/img2img_screen.h"
#include "features/txt2img/txt2img_screen.h"
#include "services/auth_user_notifier.h"
#include "support/cloud_fixture.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/scripted_file_open_dialog.h"
#include "support/temp_data_root.h"
#include "support/test_files.h"
#include "support/ui/hosted_app.h"
#include "widgets/screen_context.h"

#include <QImage>
#include <QTest>
#include <QWidget>

#include <memory>

namespace modtest {

using testing::FakeAnswer;

// A signed-in user, the fake cloud, the fake clock and the app hosted in the engine's
// view at 1280 x 720; module screens are opened through the router as the rail does.
class ModuleTestHost {
public:
    ModuleTestHost()
    {
        m_home = std::make_unique<testing::TempDataRoot>();
        m_cloud = std::make_unique<testing::CloudFixture>();
        m_cloud->container().overrideWithValue<FileOpenDialog>(fileOpenDialogProvider, m_fileDialog);
        testing::await(LocalPrefs::setToken(QStringLiteral("tok-1")));
        server().on("GET", "/api/v1/auth/me",
                    FakeAnswer::json(Json{{"ok", true}, {"user", {{"email", "a@b.c"}, {"credits", 10}}}}));
        auto& auth = m_cloud->container().read(authUserProvider);
        const bool signedIn = QTest::qWaitFor([&auth] { return auth.state().has_value(); }, 5000);
        m_hosted = std::make_unique<testing::HostedApp>(m_cloud->container());
        m_hosted->waitExposed();
        m_ready = QTest::qWaitFor([this] { return m_hosted->app().shell() != nullptr; }, 5000) && signedIn;
    }
    ~ModuleTestHost()
    {
        m_hosted.reset();
        QTest::qWait(0);
        testing::await(LocalPrefs::clearAuth());
    }

    // Whether the user was signed in and the shell shown when the host was made; each
    // test's set-up checks it, so a wait that timed out fails the test.
    bool ready() const { return m_ready; }
    testing::FakeCloudServer& server() { return m_cloud->server(); }
    ProviderContainer& container() { return m_cloud->container(); }
    void settleAnswers() { m_cloud->settleAnswers(); }
    testing::FakeClock& clock() { return m_clock; }
    // The app's root view: dialogs and notices are its children.
    QWidget* root() const { return &m_hosted->app(); }
    testing::HostedApp& hosted() const { return *m_hosted; }
    QString dataRoot() const { return m_home->dataRoot(); }
    // A path in the temporary home.
    QString file(const QString& name) const { return m_home->path(name); }
    QString historyFile(const QString& id) const
    {
        return m_home->dataRoot() + QStringLiteral("/history/a@b.c/") + id + QStringLiteral(".json");
    }

    // Goes to the screen's route (with "?draft=" and the id when given) and gives the
    // page built for it.
    template <typename Screen> Screen* open(std::optional<QString> draft = std::nullopt)
    {
        return openAt<Screen>(std::is_same_v<Screen, Txt2ImgScreen> ? QStringLiteral("/txt2img")
                                                                    : QStringLiteral("/img2img"),
                              std::move(draft));
    }
    // The same for the screen of the route `path` ("/tryon").
    template <typename Screen> Screen* openAt(QString location, std::optional<QString> draft = std::nullopt)
    {
        if (draft) {
            location += QStringLiteral("?draft=") + QString::fromUtf8(QUrl::toPercentEncoding(*draft));
        }
        m_hosted->app().router().go(location);
        return qobject_cast<Screen*>(m_hosted->app().currentPage());
    }
    // Answers the next native file dialogs (none = cancelled).
    testing::ScriptedFileOpenDialog& fileDialog() { return *m_fileDialog; }
    // Leaves the screen for the module grid, as the back button does.
    void close() { m_hosted->app().router().go(QStringLiteral("/")); }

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
    std::shared_ptr<testing::ScriptedFileOpenDialog> m_fileDialog = std::make_shared<testing::ScriptedFileOpenDialog>();
    std::unique_ptr<testing::TempDataRoot> m_home;
    std::unique_ptr<testing::CloudFixture> m_cloud;
    std::unique_ptr<testing::HostedApp> m_hosted;
    bool m_ready = false;
};

}  // namespace modtest
