// Screenshots of the image screens in their main states (empty, busy, with results, with
// an error and the stuck-job button) at 1280 x 720 inside the app's root view, into the
// build folder (screenshots/), for a person to look at.

#include "app/app_router.h"
#include "app/corvanta_app.h"
#include "core/app_config.h"
#include "core/local_prefs.h"
#include "features/img2img/img2img_screen.h"
#include "features/recognize/recognize_screen.h"
#include "features/tryon/tryon_result_view.h"
#include "features/tryon/tryon_screen.h"
#include "features/shell/app_shell.h"
#include "features/txt2img/txt2img_screen.h"
#include "services/auth_user_notifier.h"
#include "services/task_history_store.h"
#include "support/cloud_fixture.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/temp_data_root.h"
#include "support/test_files.h"
#include "support/ui/hosted_app.h"
#include "../ui/ui_helpers.h"

#include <QDir>
#include <QImage>
#include <QTest>

#ifndef CORVANTA_SCREENSHOT_DIR
// Used only when the build does not define a folder of its own. It has to be a string literal,
// since save() puts it inside QStringLiteral.
#define CORVANTA_SCREENSHOT_DIR "screenshots"
#endif

using testing::FakeAnswer;

// Each test walks one screen through its states and saves a picture of each, using a scripted
// server in place of a real one. The script helpers decide how the next job behaves: it hangs,
// completes at once or is refused. A test sets the script first, then clicks the start button,
// waits for the state to be reached and calls save(). Because a hung job never finishes, the tests
// open another page or draft before they script the next outcome.
class TestModulesScreenshots : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempDataRoot> m_home;
    // Provides both the scripted server and the container the app is built on, so it has to
    // outlive m_hosted.
    std::unique_ptr<testing::CloudFixture> m_cloud;
    std::unique_ptr<testing::FakeClock> m_clock;
    std::unique_ptr<testing::HostedApp> m_hosted;

    testing::FakeCloudServer& server() { return m_cloud->server(); }

    // A failed check in here marks the test as failed but returns only from this helper, so the
    // calling test carries on with its next state.
    void save(const QString& name)
    {
        QTest::qWait(600);  // thumbnails decode, layouts settle
        // The grab is measured in device pixels: at a ratio of 2 it has to be 2560 x 1440.
        QCOMPARE(m_hosted->grab().size(), QSize(1280, 720) * m_hosted->app().devicePixelRatio());
        QVERIFY(m_hosted->save(QStringLiteral(CORVANTA_SCREENSHOT_DIR), name));
    }

    template <typename Screen> Screen* open(std::optional<QString> draft = std::nullopt)
    {
        // The route follows from the screen type, and any type other than Txt2ImgScreen gets
        // "/img2img". Other screens therefore have to use openAt().
        const QString route =
            std::is_same_v<Screen, Txt2ImgScreen> ? QStringLiteral("/txt2img") : QStringLiteral("/img2img");
        m_hosted->app().router().go(draft ? route + QStringLiteral("?draft=") + *draft : route);
        return qobject_cast<Screen*>(m_hosted->app().currentPage());
    }

    template <typename Screen> Screen* openAt(const QString& route, std::optional<QString> draft = std::nullopt)
    {
        // Visits the start page first, so that opening the route already on display still counts
        // as a change of page.
        m_hosted->app().router().go(QStringLiteral("/"));
        m_hosted->app().router().go(draft ? route + QStringLiteral("?draft=") + *draft : route);
        return qobject_cast<Screen*>(m_hosted->app().currentPage());
    }
    // A stored draft of `module` with `payload`, as a reopened history task gives it.
    QString draftWith(TaskModule module, Json payload)
    {
        const QString id = TaskHistoryStore::newId(module);
        TaskHistoryStore store;
        testing::await(
            store.save(TaskHistoryItem(id, module, 1, 1, QString(), std::nullopt, std::nullopt, 0, std::move(payload)),
                       QStringLiteral("a@b.c")));
        return id;
    }
    void scriptUpload()
    {
        // Every upload gets the same address. That is enough here, as the scripted jobs do not
        // look at what was uploaded.
        server().on("POST", "/api/v1/upload/image", FakeAnswer::json(Json{{"ok", true}, {"url", "/media/up.png"}}));
    }

    QString makeImage(const QString& name, QColor color, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        const QString path = m_home->path(name);
        image.save(path);
        return path;
    }

    // A job that reaches `polls` running reads and then never answers again.
    void scriptStuckJob(const QString& route, int polls)
    {
        server().on("POST", "/api/v1/ai/" + route,
                    FakeAnswer::json(Json{{"ok", true}, {"job", {{"id", "j1"}, {"status", "queued"}}}}));
        // The count is shared because the handler outlives this function and must keep its total
        // from one request to the next.
        auto count = std::make_shared<int>(0);
        server().onHandler("GET", "/api/v1/ai/jobs/j1", [count, polls](const testing::RecordedRequest&) {
            // With polls = 3 the first three reads answer "running" and the fourth hangs. The
            // screen then stays busy for as long as the picture needs.
            if (++*count > polls) {
                return FakeAnswer::neverAnswers();
            }
            return FakeAnswer::json(Json{{"ok", true}, {"job", {{"id", "j1"}, {"status", "running"}}}});
        });
    }

    void scriptDoneJob(const QString& route, const QString& image)
    {
        // The reply to the start request already says "completed", so no status read is scripted
        // for j2. Only the download of the picture follows, served from the local file. A later
        // call with another file scripts the same two routes again.
        server().on(
            "POST", "/api/v1/ai/" + route,
            FakeAnswer::json(
                Json{{"ok", true},
                     {"job", {{"id", "j2"}, {"status", "completed"}, {"result", {{"image_url", "/media/out.png"}}}}}}));
        server().on("GET", "/media/out.png", FakeAnswer::file(image, "image/png"));
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<testing::TempDataRoot>();
        m_cloud = std::make_unique<testing::CloudFixture>();
        // A fixed start time, so the app's clock does not begin at a different moment in each run.
        m_clock = std::make_unique<testing::FakeClock>(1'780'000'000'000);
        testing::await(AppConfig::load());
        // The token and the answer for the current user are in place before the app is built, so
        // it starts signed in without a login step.
        testing::await(LocalPrefs::setToken(QStringLiteral("t")));
        server().on("GET", "/api/v1/auth/me", FakeAnswer::json(Json{{"ok", true}, {"user", {{"email", "a@b.c"}}}}));
        m_hosted = std::make_unique<testing::HostedApp>(m_cloud->container());
        QVERIFY(m_hosted->waitExposed());
        QTRY_VERIFY_WITH_TIMEOUT(m_hosted->app().shell(), 15000);
    }

    void cleanup()
    {
        // The window is closed first and the event loop gets a moment to finish, while the server
        // and the clock still exist. The login is cleared before the temporary data root goes.
        m_hosted.reset();
        QTest::qWait(50);
        testing::await(LocalPrefs::clearAuth());
        m_clock.reset();
        m_cloud.reset();
        m_home.reset();
    }

    void txt2img()
    {
        auto* screen = open<Txt2ImgScreen>();
        save(QStringLiteral("txt2img-empty"));

        scriptStuckJob("txt2img", 3);
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        // Waits until the progress has visibly moved. The job cannot finish during the pause in
        // save(), because its reads stop being answered.
        QTRY_VERIFY(screen->progress() && *screen->progress() > 0.36);
        save(QStringLiteral("txt2img-busy"));

        // No record is written for this id in the test. Opening it moves away from the page whose
        // job hangs, so a new job can be started.
        screen = open<Txt2ImgScreen>(QStringLiteral("txt2img-1-000001"));
        QTRY_VERIFY(!screen->isRestoring());
        scriptDoneJob("txt2img", makeImage("a.png", QColor(0x0E, 0x74, 0x90), {576, 1024}));
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        QTRY_VERIFY(!screen->isBusy());
        // A second colour makes the two results easy to tell apart, and the wait below asks for
        // both of them.
        scriptDoneJob("txt2img", makeImage("b.png", QColor(0xF5, 0x9E, 0x0B), {576, 1024}));
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        QTRY_VERIFY(!screen->isBusy() && screen->results().size() == 2);
        save(QStringLiteral("txt2img-results"));

        screen = open<Txt2ImgScreen>();
        // The server refuses the start with 409 and "user_busy". This is the case in which the
        // screen offers the button to cancel a stuck job, so the wait needs both the error and the
        // button.
        server().on("POST", "/api/v1/ai/txt2img", FakeAnswer::json(Json{{"ok", false}, {"error", "user_busy"}}, 409));
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        QTRY_VERIFY(screen->errorText() && uitest::button(screen, QStringLiteral("取消卡住的任务")));
        save(QStringLiteral("txt2img-error"));
    }

    void img2img()
    {
        auto* screen = open<Img2ImgScreen>();
        save(QStringLiteral("img2img-empty"));

        // Portrait, landscape and square, so the picture shows how the thumbnails deal with
        // different shapes.
        const QStringList refs{makeImage("r1.png", QColor(0xCC, 0xFB, 0xF1), {300, 400}),
                               makeImage("r2.png", QColor(0x11, 0x5E, 0x59), {400, 300}),
                               makeImage("r3.png", QColor(0xDC, 0x26, 0x26), {300, 300})};
        // Two drafts with the same references: the first is used up by the job that hangs, the
        // second starts clean for the finished one.
        for (const char* id : {"img2img-1-000002", "img2img-1-000003"}) {
            Json record{{"id", id},           {"module", "img2img"}, {"createdAt", 1},
                        {"updatedAt", 1},     {"title", ""},         {"statusLine", nullptr},
                        {"summary", nullptr}, {"pinnedAt", 0},       {"imagePaths", json::fromStringList(refs)}};
            testing::writeFile(m_home->dataRoot() + "/history/a@b.c/" + id + ".json", json::dumpPretty(record));
        }
        screen = open<Img2ImgScreen>(QStringLiteral("img2img-1-000002"));
        QTRY_VERIFY(!screen->isRestoring());
        server().on("POST", "/api/v1/upload/image", FakeAnswer::json(Json{{"ok", true}, {"url", "/media/up.png"}}));
        scriptStuckJob("img2img", 4);
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        // One more read is answered here than in the txt2img test, and the progress waited for is
        // higher to match.
        QTRY_VERIFY(screen->progress() && *screen->progress() > 0.40);
        save(QStringLiteral("img2img-busy"));

        screen = open<Img2ImgScreen>(QStringLiteral("img2img-1-000003"));
        QTRY_VERIFY(!screen->isRestoring());
        scriptDoneJob("img2img", makeImage("c.png", QColor(0x0F, 0x76, 0x6E), {576, 1024}));
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        QTRY_VERIFY(!screen->isBusy() && screen->results().size() == 1);
        save(QStringLiteral("img2img-results"));

        // Runs on the same page as the finished job, without reopening it, so the error is
        // pictured on a screen that already had a result.
        server().on("POST", "/api/v1/ai/img2img", FakeAnswer::json(Json{{"ok", false}, {"error", "user_busy"}}, 409));
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        QTRY_VERIFY(screen->errorText() && uitest::button(screen, QStringLiteral("取消卡住的任务")));
        save(QStringLiteral("img2img-error"));
    }

    void tryon()
    {
        auto* screen = openAt<TryonScreen>(QStringLiteral("/tryon"));
        save(QStringLiteral("tryon-empty"));

        const QString draft = draftWith(
            TaskModule::tryon,
            Json{{"modelLocalPath", json::toStd(makeImage("model.png", QColor(0xF4, 0x3F, 0x5E), {300, 400}))},
                 {"garmentLocalPath", json::toStd(makeImage("garment.png", QColor(0x0E, 0x74, 0x90), {300, 400}))}});
        scriptUpload();
        scriptStuckJob("tryon", 2);
        screen = openAt<TryonScreen>(QStringLiteral("/tryon"), draft);
        QTRY_VERIFY(screen->garmentPath());
        uitest::click(uitest::button(screen, QStringLiteral("开始试衣")));
        // Counts requests at the server instead of reading the progress: after two status reads
        // the job is known to be running.
        QTRY_VERIFY(server().countOf("GET", "/api/v1/ai/jobs/j1") >= 2);
        save(QStringLiteral("tryon-busy"));

        scriptDoneJob("tryon", makeImage("out.png", QColor(0x11, 0x5E, 0x59), {600, 800}));
        // Opens the same draft again to get a page without the hanging job; both pictures come
        // back from the record.
        screen = openAt<TryonScreen>(QStringLiteral("/tryon"), draft);
        QTRY_VERIFY(screen->garmentPath());
        uitest::click(uitest::button(screen, QStringLiteral("开始试衣")));
        // The end of the job is not enough, since the view may still be loading the picture and
        // would be captured empty.
        QTRY_VERIFY(!screen->isBusy() && !screen->findChild<TryonResultView*>()->image().isNull());
        save(QStringLiteral("tryon-result"));

        server().on("POST", "/api/v1/ai/tryon", FakeAnswer::json(Json{{"ok", false}, {"error", "user_busy"}}, 409));
        uitest::click(uitest::button(screen, QStringLiteral("开始试衣")));
        QTRY_VERIFY(screen->errorText() && uitest::button(screen, QStringLiteral("取消卡住的任务")));
        save(QStringLiteral("tryon-error"));
    }

    void recognize()
    {
        auto* screen = openAt<RecognizeScreen>(QStringLiteral("/recognize"));
        save(QStringLiteral("recognize-empty"));

        const QString draft = draftWith(
            TaskModule::recognize,
            Json{{"imageLocalPath", json::toStd(makeImage("cup.png", QColor(0xF5, 0x9E, 0x0B), {300, 400}))}});
        scriptUpload();
        // Here the start request itself hangs, so the screen is pictured busy before it has
        // received any job id.
        server().on("POST", "/api/v1/ai/recognize", FakeAnswer::neverAnswers());
        screen = openAt<RecognizeScreen>(QStringLiteral("/recognize"), draft);
        QTRY_VERIFY(screen->imagePath());
        uitest::click(uitest::button(screen, QStringLiteral("开始识图")));
        QTRY_VERIFY(server().countOf("POST", "/api/v1/ai/recognize") == 1);
        save(QStringLiteral("recognize-busy"));

        // The answer has several lines, so the picture also shows how the result area lays out
        // line breaks and a numbered list.
        server().on("POST", "/api/v1/ai/recognize",
                    FakeAnswer::json(Json{{"ok", true},
                                          {"job",
                                           {{"id", "j3"},
                                            {"status", "completed"},
                                            {"result",
                                             {{"summary", "商品：不锈钢保温杯（500 ml）\n卖点：\n1. 12 小时长效保温\n"
                                                          "2. 一键开盖，单手可用\n3. 食品级 316 内胆"}}}}}}));
        screen = openAt<RecognizeScreen>(QStringLiteral("/recognize"), draft);
        QTRY_VERIFY(screen->imagePath());
        uitest::click(uitest::button(screen, QStringLiteral("开始识图")));
        QTRY_VERIFY(!screen->isBusy());
        save(QStringLiteral("recognize-result"));

        // Only the start route is scripted anew. The draft's picture is still on the page, so a
        // second click is enough to reach the error.
        server().on("POST", "/api/v1/ai/recognize", FakeAnswer::json(Json{{"ok", false}, {"error", "user_busy"}}, 409));
        uitest::click(uitest::button(screen, QStringLiteral("开始识图")));
        QTRY_VERIFY(screen->errorText() && uitest::button(screen, QStringLiteral("取消卡住的任务")));
        save(QStringLiteral("recognize-error"));
    }
};

// Supplies main(); each slot runs with its own window, server and data root, so one screen's
// pictures do not depend on another's.
QTEST_MAIN(TestModulesScreenshots)
#include "test_modules_screenshots.moc"
