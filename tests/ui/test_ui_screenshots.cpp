// Saves screenshots of the main screens and dialogs at 1280 x 720 into the build folder
// (screenshots/), for a person to look at.

#include "app/app_router.h"
#include "app/corvanta_app.h"
#include "core/app_config.h"
#include "core/provider_container.h"
#include "features/settings/about_dialog.h"
#include "features/settings/settings_dialog.h"
#include "features/shell/app_shell.h"
#include "support/coro_test.h"
#include "ui_helpers.h"
#include "widgets/overlay_dialog.h"

#include <QDir>
#include <QTest>

#ifndef CORVANTA_SCREENSHOT_DIR
#define CORVANTA_SCREENSHOT_DIR "screenshots"
#endif

class TestUiScreenshots : public QObject {
    Q_OBJECT

    void save(QWidget* window, const QString& name)
    {
        QTest::qWait(1100);  // animations and the cover fade settle
        QDir().mkpath(QStringLiteral(CORVANTA_SCREENSHOT_DIR));
        const QImage image = window->grab().toImage();
        QCOMPARE(image.size(), QSize(1280, 720) * window->devicePixelRatio());
        QVERIFY(image.save(QStringLiteral(CORVANTA_SCREENSHOT_DIR "/%1.png").arg(name)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        AppConfig::overrideApiBaseForTesting(QStringLiteral("http://127.0.0.1:9"));
        testing::await(AppConfig::load());
    }

    void screens()
    {
        bool signedIn = false;
        ProviderContainer container;
        container.overrideWithValue(routerProvider,
                                    std::make_shared<AppRouter>([&signedIn] { return signedIn; }));
        CorvantaApp app(container);
        app.resize(1280, 720);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        save(&app, QStringLiteral("login"));

        signedIn = true;
        app.router().refresh();
        QVERIFY(app.shell());
        save(&app, QStringLiteral("module-grid"));

        auto settings = showSettingsDialog(app.shell());
        save(&app, QStringLiteral("settings"));
        app.findChild<OverlayDialog*>()->dismiss();
        QTRY_VERIFY(!app.findChild<OverlayDialog*>());

        auto about = showAboutDialogCv(app.shell());
        save(&app, QStringLiteral("about"));
        app.findChild<OverlayDialog*>()->dismiss();
        QTRY_VERIFY(!app.findChild<OverlayDialog*>());

        app.router().go(QStringLiteral("/img2video-seedance"));
        save(&app, QStringLiteral("module-page"));
    }
};

QTEST_MAIN(TestUiScreenshots)
#include "test_ui_screenshots.moc"
