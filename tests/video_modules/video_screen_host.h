#pragma once

#include "app/corvanta_app.h"
#include "core/local_prefs.h"
#include "core/navigation.h"
#include "services/auth_user_notifier.h"
#include "support/cloud_fixture.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/scripted_file_open_dialog.h"
#include "support/temp_data_root.h"
#include "support/test_clips.h"
#include "support/test_files.h"
#include "support/ui/hosted_app.h"
#include "widgets/library_picker_dialog.h"
#include "widgets/screen_context.h"
#include "../ui/ui_helpers.h"

#include <QDir>
#include <QFile>
#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QTest>

#include <memory>

namespace videotest {

// Types `text` into the focused editor as an input method commits it (how Chinese text
// arrives); ASCII could go through QTest::keyClicks, this works for any text.
inline void typeText(QWidget* editor, const QString& text)
{
    editor->setFocus();
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(editor, &event);
}

using testing::FakeAnswer;

inline Json submitAnswer(const char* status, const char* id = "j1")
{
    return Json{{"ok", true}, {"job", {{"id", id}, {"status", status}}}};
}

inline Json jobAnswer(const char* status, Json result = nullptr, const char* error = nullptr)
{
    Json job{{"id", "j1"}, {"status", status}};
    if (!result.is_null()) {
        job["result"] = std::move(result);
    }
    if (error) {
        job["error"] = error;
    }
    return Json{{"ok", true}, {"job", job}};
}

inline std::optional<Json> storedFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return json::parse(file.readAll());
}

// A signed-in user, the fake cloud and clock, and the app hosted in the engine's view as
// the shipped program shows it; module pages are opened through its router.
class VideoScreenHost {
public:
    VideoScreenHost()
    {
        m_home = std::make_unique<testing::TempDataRoot>();
        m_cloud = std::make_unique<testing::CloudFixture>();
        m_cloud->container().overrideWithValue<FileOpenDialog>(fileOpenDialogProvider, m_fileDialog);
        testing::await(LocalPrefs::setToken(QStringLiteral("tok-1")));
        server().on("GET", "/api/v1/auth/me",
                    FakeAnswer::json(Json{{"ok", true}, {"user", {{"email", "a@b.c"}, {"credits", 10}}}}));
        server().on("POST", "/api/v1/upload/image",
                    FakeAnswer::json(Json{{"ok", true}, {"url", "/media/uploads/ref.png"}}));
        server().on("POST", "/api/v1/upload/video",
                    FakeAnswer::json(Json{{"ok", true}, {"url", "/media/uploads/ref.mp4"}}));
        server().on("POST", "/api/v1/upload/audio",
                    FakeAnswer::json(Json{{"ok", true}, {"url", "/media/uploads/ref.mp3"}}));
        m_app = std::make_unique<testing::HostedApp>(m_cloud->container());
        m_app->waitExposed();
        auto& auth = m_cloud->container().read(authUserProvider);
        m_ready = QTest::qWaitFor([&auth] { return auth.state().has_value(); }, 5000);
    }
    ~VideoScreenHost()
    {
        m_app.reset();
        QTest::qWait(0);
        testing::await(LocalPrefs::clearAuth());
    }

    testing::FakeCloudServer& server() { return m_cloud->server(); }
    void settleAnswers() { m_cloud->settleAnswers(); }
    testing::FakeClock& clock() { return m_clock; }
    testing::HostedApp& hosted() { return *m_app; }
    const ScreenContext& context() const { return m_app->context(); }
    QString path(const QString& name) const { return m_home->path(name); }
    QString historyFile(const QString& id) const
    {
        return m_home->dataRoot() + QStringLiteral("/history/a@b.c/") + id + QStringLiteral(".json");
    }

    // Whether the user was signed in when the host was made.
    bool ready() const { return m_ready; }

    // Goes to `location` and gives the page once the router shows it, null when it does not.
    template <typename Screen> Screen* open(const QString& location)
    {
        context().navigation->go(location);
        Screen* screen = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                screen = qobject_cast<Screen*>(m_app->app().currentPage());
                return screen != nullptr;
            },
            5000);
        return shown ? screen : nullptr;
    }
    // Leaves the module page for the grid; false when the page stays.
    [[nodiscard]] bool leave()
    {
        context().navigation->go(QStringLiteral("/"));
        return QTest::qWaitFor(
            [this] { return m_app->app().currentPage() && !m_app->app().currentPage()->inherits("VideoGenScreen"); },
            5000);
    }

    // Presses `opener`, then in the library picker "仅用本机文件（不入库）" with the file
    // dialog answering `path`; false when the picker does not come or go.
    [[nodiscard]] bool pickLocalFile(QWidget* opener, const QString& path)
    {
        m_fileDialog->answers.append(path);
        uitest::click(opener);
        LibraryPickerDialog* picker = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (picker = m_app->app().findChild<LibraryPickerDialog*>()) && !picker->isLoading(); },
                5000)) {
            return false;
        }
        QAbstractButton* local = uitest::button(picker, QStringLiteral("仅用本机文件（不入库）"));
        if (!local) {
            return false;
        }
        uitest::click(local);
        return QTest::qWaitFor([&] { return m_app->app().findChild<LibraryPickerDialog*>() == nullptr; }, 5000);
    }

    QString makePng(const QString& name, QColor color = QColor(0x0F, 0x76, 0x6E))
    {
        QImage image(QSize(90, 160), QImage::Format_RGB32);
        image.fill(color);
        const QString file = path(name);
        image.save(file);
        return file;
    }
    QString makeClip(const QString& name, double seconds = 1.0)
    {
        const QString file = path(name);
        testing::makeClip(file, 64, 112, seconds, true);
        return file;
    }
    // Writes a task record of `module` with `payload`.
    void writeRecord(const QString& id, const char* module, const Json& payload, const char* statusLine = nullptr)
    {
        Json record{{"id", json::toStd(id)}, {"module", module},
                    {"createdAt", 1},        {"updatedAt", 2},
                    {"title", "旧标题"},     {"statusLine", statusLine ? Json(statusLine) : Json()},
                    {"summary", nullptr},    {"pinnedAt", 0}};
        for (auto& [key, value] : payload.items()) {
            record[key] = value;
        }
        testing::writeFile(historyFile(id), json::dumpPretty(record));
    }

private:
    testing::FakeClock m_clock;
    std::shared_ptr<testing::ScriptedFileOpenDialog> m_fileDialog = std::make_shared<testing::ScriptedFileOpenDialog>();
    bool m_ready = false;
    std::unique_ptr<testing::TempDataRoot> m_home;
    std::unique_ptr<testing::CloudFixture> m_cloud;
    std::unique_ptr<testing::HostedApp> m_app;
};

}  // namespace videotest
