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
#include "support/ui/hosted_app.h"
#include "widgets/screen_context.h"

#include <QTest>

#include <memory>

namespace testing {

// The shipped app (`CorvantaApp` in the engine's view, 1280 x 720) over the fake cloud
// with a signed-in user, in a private data root, the file dialog answered by a script and
// an engine host that plugins can register with.
class SignedInApp {
public:
    SignedInApp() : m_fileDialog(std::make_shared<ScriptedFileOpenDialog>())
    {
        await(AppConfig::load());
        await(LocalPrefs::clearAuth());
        m_cloud.container().overrideWithValue<FileOpenDialog>(fileOpenDialogProvider, m_fileDialog);
        auto& server = m_cloud.server();
        server.on("POST", "/api/v1/auth/login",
                  FakeAnswer::json(Json{{"ok", true}, {"token", "t"}, {"user", {{"email", "a@b.c"}}}}));
        server.on("GET", "/api/v1/auth/me", FakeAnswer::json(Json{{"ok", true}, {"user", {{"email", "a@b.c"}}}}));
        m_hosted = std::make_unique<HostedApp>(m_cloud.container());
        m_engine = std::make_unique<EngineHost>(EngineProject(QString(), QString(), QString()), &m_hosted->view());
        if (!m_hosted->waitExposed()) {
            throw std::runtime_error("the engine view was not shown");
        }
        await(m_cloud.container().read(authUserProvider).login(QStringLiteral("a@b.c"), QStringLiteral("secret1")));
        if (!QTest::qWaitFor([this] { return app()->shell() != nullptr; }, 15000)) {
            throw std::runtime_error("the workbench did not show");
        }
    }

    ~SignedInApp()
    {
        // Plugins registered with the engine end with it, before the view goes.
        m_engine.reset();
        m_hosted.reset();
    }

    const ScreenContext& context() const { return m_hosted->context(); }
    CorvantaApp* app() const { return &m_hosted->app(); }
    EngineView* view() const { return &m_hosted->view(); }
    EngineHost* engine() const { return m_engine.get(); }
    ScriptedFileOpenDialog& fileDialog() const { return *m_fileDialog; }

    // Saves what the window shows into build/screenshots (1280 x 720).
    void screenshot(const QString& name) const
    {
        QTest::qWait(300);  // spinners and fades settle
        if (!m_hosted->save(QStringLiteral(CORVANTA_SCREENSHOT_DIR), name)) {
            throw std::runtime_error("screenshot not saved");
        }
    }

private:
    TempDataRoot m_home;
    CloudFixture m_cloud;
    std::shared_ptr<ScriptedFileOpenDialog> m_fileDialog;
    std::unique_ptr<HostedApp> m_hosted;
    std::unique_ptr<EngineHost> m_engine;
};

// Runs a task started now and keeps its result for later checks.
template <typename T> class Started {
public:
    explicit Started(QCoro::Task<T>&& task) : m_state(std::make_shared<State>())
    {
        auto run = [](QCoro::Task<T> t, std::shared_ptr<State> state) -> QCoro::Task<> {
            state->value = co_await std::move(t);
            state->done = true;
        };
        run(std::move(task), m_state);
    }
    bool done() const { return m_state->done; }
    const T& value() const { return m_state->value; }

private:
    struct State {
        T value{};
        bool done = false;
    };
    std::shared_ptr<State> m_state;
};

}  // namespace testing
