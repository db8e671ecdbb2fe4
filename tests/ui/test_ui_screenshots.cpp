// Saves screenshots of the main screens and dialogs at 1280 x 720 into the build folder
// (screenshots/), for a person to look at.

#include "features/auth/login_screen.h"
#include "app/app_router.h"
#include "engine_view.h"
#include "app/corvanta_app.h"
#include "core/app_config.h"
#include "core/provider_container.h"
#include "core/local_prefs.h"
#include "features/billing/billing_dialog.h"
#include "features/settings/about_dialog.h"
#include "features/settings/settings_dialog.h"
#include "features/shell/app_shell.h"
#include "services/auth_user_notifier.h"
#include "support/cloud_fixture.h"
#include "support/coro_test.h"
#include "support/ui/hosted_app.h"
#include "support/temp_data_root.h"
#include "ui_helpers.h"
#include "widgets/overlay_dialog.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>

#ifndef CORVANTA_SCREENSHOT_DIR
// Drives one hosted app through sign-in, the module grid, three dialogs and a module page, and
// writes a PNG at each stop. The stops share one slot because each starts from the state the last
// one left: a refused login, then a signed-in shell, then one dialog dismissed before the next
// opens. Server answers are canned through CloudFixture, so the pictures show fixed data. save()
// checks that the frame settles, has the expected size and is written; what the picture shows is
// left to the person looking. Without a definition from the build, the folder is relative to the
// working directory.
#define CORVANTA_SCREENSHOT_DIR "screenshots"
#endif

class TestUiScreenshots : public QObject {
    Q_OBJECT

    void save(const testing::HostedApp& hosted, const QString& name)
    {
        // The frame to shoot is the one that stays: animations and the cover fade are over
        // when two grabs a poll apart are the same. The first grab waits a poll too: grabs
        // back to back would both miss a layout still queued.
        QImage image;
        // The lambda is called inside the polled expression, so each poll takes one grab and
        // compares it with the previous one. The first compares with a null image, so at least two
        // grabs are needed. A page that keeps moving fails here after 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QImage next = hosted.grab();
                const bool settled = next == image;
                image = next;
                return settled;
            }(),
            10000);
        // QImage::save does not create folders. A failure here is not checked on its own; it shows
        // when the save below returns false.
        QDir().mkpath(QStringLiteral(CORVANTA_SCREENSHOT_DIR));
        // The grab is in device pixels: at a ratio of 2 the expected size is 2560 x 1440.
        QCOMPARE(image.size(), QSize(1280, 720) * hosted.view().devicePixelRatio());
        // The folder macro is joined to the file pattern as adjacent literals, so it must be a
        // string literal: "login" gives screenshots/login.png.
        QVERIFY(image.save(QStringLiteral(CORVANTA_SCREENSHOT_DIR "/%1.png").arg(name)));
    }

private Q_SLOTS:
    void screens()
    {
        using testing::FakeAnswer;
        // Declared first so that it is destroyed last, after the fixture and the app.
        testing::TempDataRoot home;
        testing::CloudFixture cloud;
        testing::await(AppConfig::load());
        // A stored session would let the app skip the login page, which the first two pictures
        // need.
        testing::await(LocalPrefs::clearAuth());
        auto& server = cloud.server();
        // The first sign-in is refused, so the login card shows its error line.
        server.onSequence("POST", "/api/v1/auth/login",
                          {FakeAnswer::json(Json{{"ok", false}, {"error", "invalid_credentials"}}, 401),
                           FakeAnswer::json(Json{{"ok", true}, {"token", "t"}, {"user", {{"email", "a@b.c"}}}})});
        server.on("GET", "/api/v1/auth/me", FakeAnswer::json(Json{{"ok", true}, {"user", {{"email", "a@b.c"}}}}));
        // The billing step below waits for this 128.5 on screen, so the two must change together.
        server.on("GET", "/api/v1/billing/wallet",
                  FakeAnswer::json(
                      Json{{"credits", 128.5}, {"recharge_hint", "请转账至对公账户，并在备注中填写注册邮箱。"}}));
        // A top-up, a charge with a note and a charge without one, so the picture also shows a row
        // whose note is missing.
        server.on("GET", "/api/v1/billing/transactions",
                  FakeAnswer::json(Json{
                      {"items", Json::array({Json{{"amount", 100}, {"note", "充值到账"}},
                                             Json{{"amount", -12}, {"note", "图生视频"}}, Json{{"amount", -3}}})}}));
        server.on("GET", "/api/v1/billing/recharge-requests",
                  FakeAnswer::json(Json{{"items", Json::array({Json{{"credits_requested", 100},
                                                                    {"status", "pending"},
                                                                    {"amount_cny", 10},
                                                                    {"reference_no", "TX-2024"}}})}}));
        // Uses the fixture's container, so it has to be destroyed before the fixture; the order of
        // the locals sees to that.
        testing::HostedApp hosted(cloud.container());
        QVERIFY(hosted.waitExposed());
        CorvantaApp& app = hosted.app();
        // The cover comes from a background load after the first frame.
        auto* login = qobject_cast<LoginScreen*>(app.currentPage());
        QVERIFY(login);
        // save() alone would accept two equal frames taken before the cover has loaded.
        QTRY_VERIFY_WITH_TIMEOUT(login->hasCover(), 10000);
        save(hosted, QStringLiteral("login"));
        QLineEdit* password = nullptr;
        for (QLineEdit* edit : app.findChildren<QLineEdit*>()) {
            // The field is found by its accessible name, so this text must match the login
            // screen's exactly.
            if (edit->accessibleName() == QStringLiteral("密码（至少 6 位）")) {
                password = edit;
            }
        }
        QVERIFY(password);
        // Seven characters meet the minimum of six that the field's name states, so the length
        // does not stop the request.
        QTest::keyClicks(password, "secret1");
        QTest::keyClick(password, Qt::Key_Return);
        QLabel* error = nullptr;
        // The lookup is part of the polled expression, so the label may also be created after the
        // answer arrives. isVisible() is reached when the pointer is not null.
        QTRY_VERIFY_WITH_TIMEOUT((error = app.findChild<QLabel*>(QStringLiteral("cvError"))) && error->isVisible(),
                                 15000);
        QCOMPARE(error->text(), QStringLiteral("邮箱或密码错误，请重试。"));
        save(hosted, QStringLiteral("login-error"));

        // Goes through the notifier instead of the form and takes the second answer of the login
        // sequence, the accepted one.
        testing::await(
            cloud.container().read(authUserProvider).login(QStringLiteral("a@b.c"), QStringLiteral("secret1")));
        QTRY_VERIFY_WITH_TIMEOUT(app.shell(), 15000);
        save(hosted, QStringLiteral("module-grid"));

        auto billing = showBillingDialog(app.context());
        // The dialog can be on screen before the wallet answer is; the balance text shows that the
        // answer has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(uitest::hasText(&app, QStringLiteral("当前算力：128.5")), 15000);
        save(hosted, QStringLiteral("billing"));
        app.findChild<OverlayDialog*>()->dismiss();
        // The next findChild must meet the next dialog, not this one still on its way out.
        QTRY_VERIFY(!app.findChild<OverlayDialog*>());

        auto settings = showSettingsDialog(app.context());
        save(hosted, QStringLiteral("settings"));
        app.findChild<OverlayDialog*>()->dismiss();
        QTRY_VERIFY(!app.findChild<OverlayDialog*>());

        auto about = showAboutDialogCv(app.context());
        save(hosted, QStringLiteral("about"));
        app.findChild<OverlayDialog*>()->dismiss();
        QTRY_VERIFY(!app.findChild<OverlayDialog*>());

        app.router().go(QStringLiteral("/img2video-seedance"));
        save(hosted, QStringLiteral("module-page"));
    }
};

QTEST_MAIN(TestUiScreenshots)
#include "test_ui_screenshots.moc"
