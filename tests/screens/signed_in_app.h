#pragma once

#include "app/app_router.h"
#include "app/corvanta_app.h"
#include "core/app_config.h"
#include "core/local_prefs.h"
#include "support/cloud_fixture.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/temp_data_root.h"
#include "support/ui/hosted_app.h"
#include "../ui/ui_helpers.h"
#include "widgets/overlay_dialog.h"

#include <QTest>

#include <memory>

namespace testing {

// The app signed in as "a@b.c" against the fake cloud, hosted in the engine's view as the
// shipped program shows it, in a private home, on a fake clock, showing one location.
class SignedInApp {
public:
    static constexpr const char* email = "a@b.c";

    explicit SignedInApp(qint64 nowMs = 1'700'000'000'000) : m_clock(nowMs)
    {
        await(AppConfig::load());
        await(LocalPrefs::setToken(QStringLiteral("tok-1")));
        m_cloud.server().on("GET", "/api/v1/auth/me",
                            FakeAnswer::json(Json{{"ok", true}, {"user", {{"id", 1}, {"email", email}}}}));
    }
    ~SignedInApp()
    {
        m_hosted.reset();
        QTest::qWait(0);
        await(LocalPrefs::clearAuth());
    }
    Q_DISABLE_COPY(SignedInApp)

    // Starts the app and goes to `location` once the user is restored.
    void start(const QString& location)
    {
        m_hosted = std::make_unique<HostedApp>(m_cloud.container());
        QVERIFY(m_hosted->waitExposed());
        QTRY_VERIFY(app().shell());
        app().router().go(location);
    }

    // Starts the app with no stored sign-in: it shows the login page.
    void startSignedOut()
    {
        await(LocalPrefs::clearAuth());
        m_hosted = std::make_unique<HostedApp>(m_cloud.container());
        QVERIFY(m_hosted->waitExposed());
    }

    CorvantaApp& app() const { return m_hosted->app(); }
    // The app's root view: dialogs and notices are its children.
    QWidget* root() const { return &m_hosted->app(); }
    QString location() const { return app().router().location(); }
    template <typename Page> Page* page() const
    {
        return m_hosted ? qobject_cast<Page*>(app().currentPage()) : nullptr;
    }
    // Saves what the window shows into the build's screenshot folder.
    void screenshot(const QString& name, int settleMs = 400)
    {
        QTest::qWait(settleMs);  // spinners and the first decode settle
        QCOMPARE(m_hosted->grab().size(), QSize(1280, 720) * m_hosted->grab().devicePixelRatio());
        QVERIFY(m_hosted->save(QStringLiteral(CORVANTA_SCREENSHOT_DIR), name));
    }
    // The dialog shown on top (one that closed may still wait for its deletion).
    OverlayDialog* dialog() const
    {
        OverlayDialog* shown = nullptr;
        for (OverlayDialog* d : root()->findChildren<OverlayDialog*>()) {
            if (d->isVisible()) {
                shown = d;
            }
        }
        return shown;
    }
    // A button of `page`, or of the dialog over it while one is open (the shell's rail has
    // buttons of the same names as some of the pages').
    QAbstractButton* button(QWidget* page, const QString& text) const
    {
        QWidget* over = dialog();
        return uitest::button(over ? over : page, text);
    }

    ProviderContainer& container() { return m_cloud.container(); }
    FakeCloudServer& server() { return m_cloud.server(); }
    TempDataRoot& home() { return m_home; }
    FakeClock& clock() { return m_clock; }

private:
    TempDataRoot m_home;
    FakeClock m_clock;
    CloudFixture m_cloud;
    std::unique_ptr<HostedApp> m_hosted;
};

}  // namespace testing
