// Both video screens end to end against dev_cloud run as its own process, hosted in the
// app as it ships: the inputs of a draft, the job, the video on screen and on disk, the
// history record and reopening the draft, with the UI thread never blocked over 50 ms.

#include "app/corvanta_app.h"
#include "core/app_config.h"
#include "core/local_prefs.h"
#include "features/img2video/img2video_screen.h"
#include "features/img2video/img2video_seedance_screen.h"
#include "features/img2video/video_result_card.h"
#include "services/auth_user_notifier.h"
#include "services/data_root.h"
#include "support/coro_test.h"
#include "support/dev_cloud_process.h"
#include "support/fake_clock.h"
#include "support/temp_data_root.h"
#include "support/test_clips.h"
#include "support/test_files.h"
#include "support/ui/hosted_app.h"
#include "../ui/ui_helpers.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Each test writes a draft record to disk, opens it by id, presses the start button, waits for the
// job, checks the video file and the history record, then leaves the page and opens the draft
// again. init() builds the world in order of dependence, from data folder and cloud process to
// container, account and app, and cleanup() takes it down from the app backwards. The two screens
// share open(), writeDraft() and runToResult(), which are the same steps for different page types.
// The history file is the link between them: the test writes it, and the run updates it.
class TestVideoE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempDataRoot> m_home;
    // The cloud process's own folder, apart from the app's data folder. It must outlive the
    // process.
    std::unique_ptr<QTemporaryDir> m_state;
    std::unique_ptr<testing::DevCloudProcess> m_cloud;
    std::unique_ptr<testing::FakeClock> m_clock;
    // The app is built on a reference to this container, so the app has to go first.
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<testing::HostedApp> m_app;

    // Records lie in a folder named after the signed-in account, so the address here must be the
    // one init() registers.
    QString historyFile(const QString& id) const
    {
        return m_home->dataRoot() + QStringLiteral("/history/e2e@example.cn/") + id + QStringLiteral(".json");
    }

    // Returns null when the page is not a Screen within 5 s. The first poll comes at once, so a
    // Screen that is already showing would be returned as the new one; tests that reopen a draft
    // leave the page first.
    template <typename Screen> Screen* open(const QString& location)
    {
        m_app->context().navigation->go(location);
        Screen* screen = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                screen = qobject_cast<Screen*>(m_app->app().currentPage());
                return screen != nullptr;
            },
            5000);
        return shown ? screen : nullptr;
    }

    // Must run before the page is opened, since the page gets the draft from this file.
    void writeDraft(const QString& id, const char* module, const Json& payload)
    {
        Json record{{"id", json::toStd(id)}, {"module", module},      {"createdAt", 1},     {"updatedAt", 1},
                    {"title", ""},           {"statusLine", nullptr}, {"summary", nullptr}, {"pinnedAt", 0}};
        // The payload goes on the same level as the common fields, so "model" ends up beside "id".
        // A payload key with a common name replaces that field.
        for (auto& [key, value] : payload.items()) {
            record[key] = value;
        }
        testing::writeFile(historyFile(id), json::dumpPretty(record));
    }

    QString png(const QString& name, QColor color)
    {
        // 180 x 320 is a 9:16 portrait. A new QImage has undefined pixels until it is filled.
        QImage image(QSize(180, 320), QImage::Format_RGB32);
        image.fill(color);
        const QString path = m_home->path(name);
        image.save(path);
        return path;
    }

    // Runs the screen's start button to its end and checks the result and the record.
    template <typename Screen> void runToResult(Screen* screen, const QString& namePrefix)
    {
        // Made before the click, so the work done in the click handler counts towards the 50 ms as
        // well.
        testing::EventLoopChecker checker(50);
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        // The screen must be busy by the time the click returns. Otherwise the wait below would
        // end at once, before the job had begun.
        QVERIFY(screen->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 60000);
        QVERIFY2(!screen->errorText(), qPrintable(screen->errorText().value_or(QString())));
        QVERIFY2(!checker.busyStalled(), qPrintable(QString::number(checker.longestBusyMs())));
        QCOMPARE(screen->state().results.size(), 1);
        const QString path = screen->state().results.first().localVideoPath.value_or(QString());
        QVERIFY2(path.startsWith(DataRoot::videosDir() + "/" + namePrefix), qPrintable(path));
        // Probing the file shows that it holds a video stream, which a path and a file name
        // cannot. The limit of 0.5 s does not tie the clip to the length that was asked for.
        const testing::ClipInfo clip = testing::probeClip(path);
        QVERIFY(clip.hasVideo);
        QVERIFY(clip.durationSec > 0.5);
        // Read with no wait: the record has to be on disk by the time isBusy() turns false.
        const std::optional<Json> record = json::parse(testing::readFile(historyFile(screen->draftId())));
        QVERIFY(record);
        QCOMPARE(json::textForm((*record)["localVideoPath"]), path);
        QCOMPARE((*record)["results"].size(), 1u);
        // The record keeps both places: the address on the cloud and the local file.
        QVERIFY(json::textForm((*record)["videoUrl"]).startsWith(m_cloud->baseUrl() + "/media/"));
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<testing::TempDataRoot>();
        m_state = std::make_unique<QTemporaryDir>();
        m_cloud = std::make_unique<testing::DevCloudProcess>(QStringLiteral(DEV_CLOUD_EXE), m_state->path());
        // An empty address means the process did not come up; its log is then the failure message.
        QVERIFY2(!m_cloud->baseUrl().isEmpty(), qPrintable(m_cloud->log()));
        // Set before the container is made, so the registration below already goes to the local
        // process.
        AppConfig::overrideApiBaseForTesting(m_cloud->baseUrl());
        m_clock = std::make_unique<testing::FakeClock>();
        m_container = std::make_unique<ProviderContainer>();
        auto& account = m_container->read(authUserProvider);
        // Registering before the app exists lets the app start signed in, so open() can go
        // straight to a video page.
        testing::await(account.registerAccount("e2e@example.cn", "secret1", "E2E"));
        QVERIFY(account.state().has_value());
        m_app = std::make_unique<testing::HostedApp>(*m_container);
        QVERIFY(m_app->waitExposed());
    }

    void cleanup()
    {
        m_app.reset();
        // Runs the event loop while the container and the cloud process still exist, so that what
        // the closing app left queued can finish.
        QTest::qWait(50);
        // Needs the data folder still in place, and keeps this session out of the next test.
        testing::await(LocalPrefs::clearAuth());
        m_container.reset();
        m_clock.reset();
        AppConfig::overrideApiBaseForTesting(std::nullopt);
        // The process goes before the folder it works in.
        m_cloud.reset();
        m_state.reset();
        m_home.reset();
    }

    void img2videoFromDraftToReopenedResult()
    {
        const QString id = QStringLiteral("img2video-1700000000000-00e2e1");
        // The stored 4 s do not survive: two images with this model mean 8 s, which is checked
        // after the run.
        writeDraft(id, "img2video",
                   Json{{"model", "veo"},
                        {"duration", 4},
                        {"aspectRatio", "16:9"},
                        {"imagePaths", {json::toStd(png("a.png", Qt::darkCyan)), json::toStd(png("b.png", Qt::red))}},
                        {"prompt", "camera pushes in slowly"}});
        auto* screen = open<Img2VideoScreen>("/img2video?draft=" + id);
        QVERIFY(screen);
        // The page can be current before its draft is loaded. Starting earlier would run without
        // the images.
        QTRY_COMPARE(screen->state().imagePaths.size(), 2);
        runToResult(screen, QStringLiteral("img2video-"));
        QCOMPARE(screen->state().results.first().duration, 8);  // two images: 8 s
        QVERIFY(uitest::hasText(screen, QStringLiteral("生成结果（1）")));

        // Reopened from its draft id, the result is there again.
        m_app->context().navigation->go(QStringLiteral("/"));
        QTRY_VERIFY(!qobject_cast<Img2VideoScreen*>(m_app->app().currentPage()));
        auto* again = open<Img2VideoScreen>("/img2video?draft=" + id);
        QTRY_COMPARE(again->state().results.size(), 1);
        // A restore that lost the model would give "sora", so "veo" shows that the stored value
        // was read.
        QCOMPARE(again->state().model, QStringLiteral("veo"));
        // The cards are built from the state and may follow it, so they get a wait of their own.
        QTRY_VERIFY(!again->findChildren<VideoResultCard*>().isEmpty());
    }

    void seedanceFromDraftToReopenedResult()
    {
        const QString id = QStringLiteral("img2video-seedance-1700000000000-00e2e2");
        const QString reference = m_home->path("ref.mp4");
        testing::makeClip(reference, 64, 112, 1.0, true);
        writeDraft(id, "img2videoSeedance",
                   Json{{"tier", "fast"},
                        {"duration", 5},
                        {"imagePaths", {json::toStd(png("h.png", Qt::darkGreen))}},
                        {"videoPaths", {json::toStd(reference)}},
                        {"prompt", "@Image1 holds the product; @Video1 pace"}});
        auto* screen = open<Img2VideoSeedanceScreen>("/img2video-seedance?draft=" + id);
        QVERIFY(screen);
        QTRY_COMPARE(screen->state().videoPaths.size(), 1);
        // The video's file name starts with "seedance-", unlike the draft id, which starts with
        // "img2video-seedance-".
        runToResult(screen, QStringLiteral("seedance-"));
        // The number 5 in the draft comes back as a label with its unit.
        QCOMPARE(screen->state().results.first().durationLabel, QStringLiteral("5s"));

        m_app->context().navigation->go(QStringLiteral("/"));
        QTRY_VERIFY(!qobject_cast<Img2VideoSeedanceScreen*>(m_app->app().currentPage()));
        auto* again = open<Img2VideoSeedanceScreen>("/img2video-seedance?draft=" + id);
        QTRY_COMPARE(again->state().results.size(), 1);
        // "standard" is what a record without a tier gives, so "fast" can come from the stored
        // record alone.
        QCOMPARE(again->state().tier, QStringLiteral("fast"));
    }
};

QTEST_MAIN(TestVideoE2e)
#include "test_video_e2e.moc"
