/*
 * Builds the whole app for a widget test and signs it in against a fake server, so the workbench
 * is up when the constructor returns. The order there matters: settings are loaded, the stored
 * login is cleared, and the dialog override and server answers are in place before the app is
 * created; the login itself waits until the window is exposed. The accessors then hand the parts
 * to the test. A second helper lets a task run on while the test clicks through the dialog it
 * opened, then holds the result.
 */
#pragma once

#include "app/app_router.h"
#include "app/corvanta_app.h"
#include "core/app_config.h"
#include "core/local_prefs.h"
#include "engine/engine_host.h"
#include "engine/engine_project.h"
#include "engine/engine_view.h"
#include "services/auth_user_notifier.h"
#include "support/cloud_fixture.h"
#include "support/coro_test.h"
#include "support/scripted_file_open_dialog.h"
#include "support/temp_data_root.h"
#include "widgets/screen_context.h"

#include <QDir>
#include <QTest>

#include <memory>

namespace testing {

// The app as it ships: `CorvantaApp` as the root of the engine's view (1280 x 720), over
// the fake cloud with a signed-in user, the file dialog answered by a script.
class HostedApp {
public:
    HostedApp() : m_fileDialog(std::make_shared<ScriptedFileOpenDialog>())
    {
        await(AppConfig::load());
        await(LocalPrefs::clearAuth());
        m_cloud.container().overrideWithValue<FileOpenDialog>(fileOpenDialogProvider, m_fileDialog);
        auto& server = m_cloud.server();
        server.on("POST", "/api/v1/auth/login",
                  FakeAnswer::json(Json{{"ok", true}, {"token", "t"}, {"user", {{"email", "a@b.c"}}}}));
        server.on("GET", "/api/v1/auth/me", FakeAnswer::json(Json{{"ok", true}, {"user", {{"email", "a@b.c"}}}}));
        m_view = std::make_unique<EngineView>(1280, 720);
        m_engine = std::make_unique<EngineHost>(EngineProject(QString(), QString(), QString()), m_view.get());
        m_app = new CorvantaApp(m_cloud.container());
        m_view->setRootWidget(m_app);
        m_view->show();
        // A throw stops the setup here; a QVERIFY would merely return from the constructor and let
        // the test go on with half a fixture.
        if (!QTest::qWaitForWindowExposed(m_view.get())) {
            throw std::runtime_error("the engine view was not shown");
        }
        await(m_cloud.container().read(authUserProvider).login(QStringLiteral("a@b.c"), QStringLiteral("secret1")));
        if (!QTest::qWaitFor([this] { return m_app->shell() != nullptr; }, 15000)) {
            throw std::runtime_error("the workbench did not show");
        }
    }

    ~HostedApp()
    {
        m_view.reset();
        m_engine.reset();
    }

    ScreenContext context() const { return ScreenContext{&m_cloud.container(), &m_app->router(), m_app, {}}; }
    CorvantaApp* app() const { return m_app; }
    EngineView* view() const { return m_view.get(); }
    EngineHost* engine() const { return m_engine.get(); }
    ScriptedFileOpenDialog& fileDialog() const { return *m_fileDialog; }
    FakeCloudServer& server() { return m_cloud.server(); }
    const TempDataRoot& home() const { return m_home; }

    // Saves what the window shows into build/screenshots (1280 x 720).
    void screenshot(const QString& name) const
    {
        QTest::qWait(300);  // spinners and fades settle
        // QImage::save does not create missing folders.
        QDir().mkpath(QStringLiteral(CORVANTA_SCREENSHOT_DIR));
        const QImage image = m_view->grab().toImage();
        if (!image.save(QStringLiteral(CORVANTA_SCREENSHOT_DIR "/%1.png").arg(name))) {
            throw std::runtime_error("screenshot not saved");
        }
    }

private:
    // Declared first, so it is built before the cloud and the app and destroyed after them.
    TempDataRoot m_home;
    mutable CloudFixture m_cloud;
    std::shared_ptr<ScriptedFileOpenDialog> m_fileDialog;
    std::unique_ptr<EngineView> m_view;
    std::unique_ptr<EngineHost> m_engine;
    CorvantaApp* m_app = nullptr;
};

// Runs a task started now and keeps its result for later checks.
template <typename T>
class Started {
public:
    explicit Started(QCoro::Task<T>&& task) : m_state(std::make_shared<State>())
    {
        // The state comes in as a parameter, not a capture: parameters live in the coroutine's
        // frame, while captures would die with this lambda when the constructor returns.
        auto run = [](QCoro::Task<T> t, std::shared_ptr<State> state) -> QCoro::Task<> {
            state->value = co_await std::move(t);
            state->done = true;
        };
        run(std::move(task), m_state);
    }
    bool done() const { return m_state->done; }
    // Is T{} until done() is true. For an optional that looks just like a cancelled result, so
    // check done() first.
    const T& value() const { return m_state->value; }

private:
    struct State {
        T value{};
        bool done = false;
    };
    std::shared_ptr<State> m_state;
};

}  // namespace testing
