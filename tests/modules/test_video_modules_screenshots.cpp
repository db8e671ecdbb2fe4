// Screenshots of the lip-sync and merge screens in their main states at 1280 x 720 inside
// the app's root view, into the build folder (screenshots/), for a person to look at.

#include "features/lipsync/lipsync_screen.h"
#include "engine_view.h"
#include "features/merge/merge_screen.h"
#include "services/task_history_store.h"
#include "utils/ffmpeg_bin.h"
#include "video_module_helpers.h"
#include "widgets/stuck_job_actions.h"

#include <QFileInfo>

#ifndef CORVANTA_SCREENSHOT_DIR
// Used when the build defines no folder of its own. Being relative, it depends on the directory
// the test is run from.
#define CORVANTA_SCREENSHOT_DIR "screenshots"
#endif

using modtest::FakeAnswer;
using modtest::ModuleTestHost;
using videotest::writeRecord;

// Each slot walks one screen through its states and saves an image at each stop. The host is
// rebuilt around every slot, so fake answers registered in one do not carry into the other.
class TestVideoModulesScreenshots : public QObject {
    Q_OBJECT

    std::unique_ptr<ModuleTestHost> m_host;
    // Valid only between init() and cleanup(), since it dereferences m_host without a check.
    ModuleTestHost& host() { return *m_host; }

    // The grab is measured in device pixels, so at a pixel ratio of 2 the expected size is 2560 x
    // 1440. A failed check returns from save() alone: the calling slot goes on to its next state,
    // with the test already marked as failed.
    void save(const QString& name)
    {
        QTest::qWait(400);  // layouts settle
        QCOMPARE(host().hosted().grab().size(), QSize(1280, 720) * host().hosted().view().devicePixelRatio());
        QVERIFY(host().hosted().save(QStringLiteral(CORVANTA_SCREENSHOT_DIR), name));
    }

    QString clip(const QString& name, bool landscape)
    {
        const QString path = host().file(name);
        if (!QFileInfo::exists(path)) {
            testing::makeClip(path, landscape ? 320 : 180, landscape ? 180 : 320, 1, true);
        }
        return path;
    }

    // Writes a history record that a screen can be opened on, which fills the form without going
    // through the pickers. Each call makes a new id, so the three runs below do not share a
    // record.
    QString lipsyncDraft(const QString& video, const QString& voice)
    {
        const QString id = TaskHistoryStore::newId(TaskModule::lipsync);
        writeRecord(host(), id, "lipsync",
                    Json{{"videoLocalPath", json::toStd(video)},
                         {"voiceLocalPath", json::toStd(voice)},
                         {"speech", "大家好，今天给大家介绍一款好用的保温杯。"},
                         {"lang", "zh"}});
        return id;
    }

private Q_SLOTS:
    void init()
    {
        FfmpegBin::overrideProgramDirForTesting(QStringLiteral(CORVANTA_RUNTIME_DIR));
        m_host = std::make_unique<ModuleTestHost>();
        // When a check fails in init(), Qt Test skips the slot that was about to run.
        QVERIFY(m_host->ready());
    }
    void cleanup()
    {
        m_host->close();
        // Gives events queued by the close 50 ms to be handled while the host still exists.
        QTest::qWait(50);
        m_host.reset();
    }

    void mergeStates()
    {
        auto* empty = host().openAt<MergeScreen>(QStringLiteral("/merge"));
        QVERIFY(empty);
        save(QStringLiteral("merge-empty"));

        QStringList clips;
        // Even indexes make landscape clips and odd ones portrait, so 片段-1 is 320 x 180 and 片段-2
        // is 180 x 320, and the merge has to fit both shapes into one film.
        for (int i = 0; i < 20; ++i) {
            clips << clip(QStringLiteral("片段-%1.mp4").arg(i + 1), i % 2 == 0);
        }
        const QString id = TaskHistoryStore::newId(TaskModule::videoMerge);
        writeRecord(host(), id, "videoMerge", Json{{"videoPaths", json::fromStringList(clips)}});
        auto* screen = host().openAt<MergeScreen>(QStringLiteral("/merge"), id);
        // The clip list comes from the record and arrives asynchronously, so the button must not
        // be pressed before the restore is over.
        QTRY_VERIFY(!screen->isRestoring());
        uitest::click(uitest::button(screen, QStringLiteral("开始合并")));
        // Busy is already set when the click returns. save() waits another 400 ms before its
        // picture, so the busy image relies on twenty clips taking longer than that to merge.
        QVERIFY(screen->isBusy());
        save(QStringLiteral("merge-busy"));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 120000);
        QVERIFY(screen->resultLocalPath());
        save(QStringLiteral("merge-result"));

        // The screen still lists the second clip, so merging again runs into a missing input and
        // ends in the error state.
        QVERIFY(QFile::remove(clips[1]));
        uitest::click(uitest::button(screen, QStringLiteral("开始合并")));
        QTRY_VERIFY(screen->errorText().has_value());
        save(QStringLiteral("merge-error"));
    }

    void lipsyncStates()
    {
        auto* empty = host().openAt<LipsyncScreen>(QStringLiteral("/lipsync"));
        QVERIFY(empty);
        save(QStringLiteral("lipsync-empty"));

        const QString video = clip(QStringLiteral("主播口播.mp4"), false);
        const QString voice = host().file(QStringLiteral("温柔女声.mp3"));
        // 4096 filler bytes stand for the voice; the fake server answers the upload the same way
        // whatever the file holds.
        testing::writeFile(voice, QByteArray(4096, 'v'));
        host().server().on("POST", "/api/v1/upload/video",
                           FakeAnswer::json(Json{{"ok", true}, {"url", "/media/v.mp4"}}));
        host().server().on("POST", "/api/v1/upload/audio",
                           FakeAnswer::json(Json{{"ok", true}, {"url", "/media/a.mp3"}}));
        host().server().on("POST", "/api/v1/ai/ugc/dub",
                           FakeAnswer::json(Json{{"ok", true}, {"job", {{"id", "d1"}, {"status", "queued"}}}}));
        // Shared between this slot and the handler, which the server may still hold after the
        // slot's locals are gone.
        auto polls = std::make_shared<int>(0);
        host().server().onHandler("GET", "/api/v1/ai/jobs/d1", [polls](const testing::RecordedRequest&) {
            // Polls one to three answer "running" and the fourth is left hanging, so the job
            // neither ends nor fails while the busy picture is taken.
            if (++*polls > 3) {
                return FakeAnswer::neverAnswers();
            }
            return FakeAnswer::json(Json{{"ok", true}, {"job", {{"id", "d1"}, {"status", "running"}}}});
        });
        auto* busy = host().openAt<LipsyncScreen>(QStringLiteral("/lipsync"), lipsyncDraft(video, voice));
        QTRY_VERIFY(!busy->isRestoring());
        save(QStringLiteral("lipsync-filled"));
        uitest::click(uitest::button(busy, QStringLiteral("开始对口型")));
        QTRY_VERIFY(*polls >= 3);
        save(QStringLiteral("lipsync-busy"));

        // A job that never ends passes the wait's deadline on the fake clock.
        host().server().on("GET", "/api/v1/ai/jobs/d2",
                           FakeAnswer::json(Json{{"ok", true}, {"job", {{"id", "d2"}, {"status", "running"}}}}));
        // Registers the dub route again so that the next run gets job d2, whose polls always say
        // "running".
        host().server().on("POST", "/api/v1/ai/ugc/dub",
                           FakeAnswer::json(Json{{"ok", true}, {"job", {{"id", "d2"}, {"status", "queued"}}}}));
        auto* stuck = host().openAt<LipsyncScreen>(QStringLiteral("/lipsync"), lipsyncDraft(video, voice));
        QTRY_VERIFY(!stuck->isRestoring());
        uitest::click(uitest::button(stuck, QStringLiteral("开始对口型")));
        QTRY_VERIFY_WITH_TIMEOUT(!stuck->isBusy(), 60000);
        QVERIFY(stuck->errorText().has_value());
        QVERIFY(stuck->stuckLine()->cancelButton()->isVisible());
        save(QStringLiteral("lipsync-error-stuck"));

        // The source clip is served as the finished film, so the download yields a real video.
        host().server().on("GET", "/media/out.mp4", FakeAnswer::file(video, "video/mp4"));
        host().server().on(
            "POST", "/api/v1/ai/ugc/dub",
            FakeAnswer::json(
                Json{{"ok", true},
                     {"job", {{"id", "d3"}, {"status", "completed"}, {"result", {{"video_url", "/media/out.mp4"}}}}}}));
        // Job d3 is already completed in the answer to the POST and carries its video_url there,
        // so no poll route is registered for it.
        auto* done = host().openAt<LipsyncScreen>(QStringLiteral("/lipsync"), lipsyncDraft(video, voice));
        QTRY_VERIFY(!done->isRestoring());
        uitest::click(uitest::button(done, QStringLiteral("开始对口型")));
        QTRY_VERIFY_WITH_TIMEOUT(done->resultLocalPath().has_value() && !done->isBusy(), 15000);
        save(QStringLiteral("lipsync-result"));
    }
};

// A full widgets application is needed here because the screens are real widgets that get grabbed.
QTEST_MAIN(TestVideoModulesScreenshots)
#include "test_video_modules_screenshots.moc"
