// The image-to-video and reference-based video screens driven as a user would, hosted in
// the app as it ships, against the fake cloud server and the fake clock.

#include "features/img2video/img2video_screen.h"
#include "features/img2video/img2video_seedance_screen.h"
#include "features/img2video/reference_section.h"
#include "features/img2video/video_result_card.h"
#include "services/data_root.h"
#include "utils/api_errors.h"
#include "core/failures.h"
#include "support/background_work.h"
#include "support/held_read.h"
#include "widgets/module_screen/add_tile.h"
#include "widgets/module_screen/module_draft.h"
#include "widgets/elided_label.h"
#include "widgets/notice_overlay.h"
#include "video_screen_host.h"
#include "widgets/module_screen/choice_chips.h"
#include "widgets/module_screen/prompt_field.h"
#include "support/fake_video_player.h"
#include "support/fake_video_player_service.h"
#include "utils/ffmpeg_bin.h"
#include "widgets/overlay_dialog.h"
#include "widgets/range_slider.h"
#include "widgets/video_preview_dialog.h"
#include "widgets/stuck_job_actions.h"
#include "../ui/ui_helpers.h"

#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using videotest::FakeAnswer;
using videotest::jobAnswer;
using videotest::storedFile;
using videotest::submitAnswer;
using videotest::VideoScreenHost;

namespace {

// The first result card shown (cards made anew show after one turn of the event loop).
VideoResultCard* firstCard(QWidget* screen)
{
    // Looks the card up anew on each turn of the wait, so a card that was replaced meanwhile is
    // not kept. Returns null when no visible card turns up within 5 seconds of real time; several
    // callers use the result at once, so a missing card ends the test there.
    VideoResultCard* found = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            for (VideoResultCard* card : screen->findChildren<VideoResultCard*>()) {
                if (card->isVisible()) {
                    found = card;
                    return true;
                }
            }
            return false;
        },
        5000);
    return shown ? found : nullptr;
}

// Replaces the editor's text through key events, as a user would, instead of setting it directly.
// The old text is selected and deleted first; without that the new text would be mixed into the
// restored or default prompt. An empty `text` just leaves the field cleared, which the "empty
// description" row relies on.
void setText(QPlainTextEdit* editor, const QString& text)
{
    editor->setFocus();
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    videotest::typeText(editor, text);
}

// Finds the visible preview by the type of the box inside the overlay and returns that box, not
// the overlay around it. Gives null while no preview is shown, so a test can wait on it both for
// opening and for closing.
VideoPreviewDialog* openPreview(QWidget* root)
{
    for (OverlayDialog* dialog : root->findChildren<OverlayDialog*>()) {
        if (auto* box = qobject_cast<VideoPreviewDialog*>(dialog->box()); box && dialog->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// The counterpart of openPreview: the box of a visible dialog that is not a preview. The trim test
// has two overlays up at once, the preview and the confirmation it raises, and openDialog could
// return either of them.
QWidget* alertBox(QWidget* root)
{
    for (OverlayDialog* dialog : root->findChildren<OverlayDialog*>()) {
        if (dialog->isVisible() && !qobject_cast<VideoPreviewDialog*>(dialog->box())) {
            return dialog->box();
        }
    }
    return nullptr;
}

// Returns the overlay itself, whatever it holds, so it fits tests that have one dialog up at a
// time. A dialog that was closed but not yet destroyed is passed over because only visible ones
// count.
OverlayDialog* openDialog(QWidget* root)
{
    for (OverlayDialog* dialog : root->findChildren<OverlayDialog*>()) {
        if (dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Shows the lower part of the page: the banner, the error line and the results.
void scrollToEnd(QWidget* screen)
{
    // The pause lets the layout settle first: the scroll bar's maximum follows the height of the
    // page, and a card or error line that was just added would otherwise be left below the
    // picture.
    QTest::qWait(100);
    if (auto* scroll = screen->findChild<QScrollArea*>()) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    }
    // Gives the page time to repaint at its new position before the caller saves a picture of it.
    QTest::qWait(100);
}

// Whether `card` shows a line (its details are elided labels) that starts with `start`.
bool showsLine(QWidget* card, const QString& start)
{
    // Asks for visibility relative to the card, so a line counts even when the card itself is
    // scrolled away or its page is hidden. Only the start is compared, because the notes tested
    // here go on with a failure reason that the test does not fix.
    for (ElidedLabel* line : card->findChildren<ElidedLabel*>()) {
        if (line->isVisibleTo(card) && line->text().startsWith(start)) {
            return true;
        }
    }
    return false;
}

// Turns a JSON list into strings in the same order, so that QCOMPARE can check content and order
// together and print both lists when they differ.
QStringList texts(const Json& list)
{
    QStringList out;
    for (const Json& entry : list) {
        out << json::textForm(entry);
    }
    return out;
}

// Works on its own copy of the answer, so the one passed in keeps its timing. The delay is meant
// to keep a job in its running state long enough for a screenshot.
FakeAnswer delayed(FakeAnswer answer, int ms)
{
    answer.delayMs = ms;
    return answer;
}

}  // namespace

// Each test function and each data row gets a host of its own from init(), so scripted answers,
// recorded requests, clock delays and record files do not carry over. A typical test scripts the
// server, writes a record, opens the screen on it, waits for the restore, clicks and then checks
// the requests, the screen and the file. Slots ending in _data only supply rows to the slot of the
// same name.
class TestVideoScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<VideoScreenHost> m_host;
    // Dereferences m_host without a check, so this and the two accessors after it work only
    // between init() and cleanup().
    VideoScreenHost& host() { return *m_host; }
    testing::FakeCloudServer& server() { return m_host->server(); }
    QWidget* root() { return &m_host->hosted().app(); }

    // A veo draft with two reference images, opened from its record.
    Img2VideoScreen* openVeoDraft(const QString& id = QStringLiteral("img2video-1-000001"))
    {
        // Writes two images and a record that names them, then opens the screen on that record.
        // The restore finishes after open() returns, so the wait for two image paths is what makes
        // the screen ready for clicks. Returns null if the images do not arrive within 5 seconds;
        // callers check that before going on.
        const QString a = host().makePng("a.png");
        const QString b = host().makePng("b.png", Qt::red);
        host().writeRecord(id, "img2video",
                           Json{{"model", "veo"},
                                {"duration", 8},
                                {"aspectRatio", "16:9"},
                                {"imagePaths", {json::toStd(a), json::toStd(b)}},
                                {"prompt", "slow push in"}});
        auto* screen = host().open<Img2VideoScreen>("/img2video?draft=" + id);
        if (screen && !QTest::qWaitFor([screen] { return screen->state().imagePaths.size() == 2; }, 5000)) {
            return nullptr;
        }
        return screen;
    }

    // A reference-video draft with one image, opened from its record.
    Img2VideoSeedanceScreen* openSeedanceDraft(const QString& id = QStringLiteral("img2video-seedance-1-000009"))
    {
        // Same pattern as openVeoDraft with a single image, which is enough for a reference-video
        // run to be accepted. The prompt is not in the record, so the screen supplies its own.
        // Null means the image did not appear in the state in time.
        host().writeRecord(id, "img2videoSeedance", Json{{"imagePaths", {json::toStd(host().makePng("s.png"))}}});
        auto* screen = host().open<Img2VideoSeedanceScreen>("/img2video-seedance?draft=" + id);
        if (screen && !QTest::qWaitFor([screen] { return screen->state().imagePaths.size() == 1; }, 5000)) {
            return nullptr;
        }
        return screen;
    }

    // Opens either screen and hands it back as the shared base type, so one test body can drive
    // both. It does not wait for the restore: callers wait for a sign of it themselves, or leave
    // on purpose while it still runs.
    VideoGenScreen* openScreen(bool seedance, const QString& draft)
    {
        if (seedance) {
            return host().open<Img2VideoSeedanceScreen>("/img2video-seedance?draft=" + draft);
        }
        return host().open<Img2VideoScreen>("/img2video?draft=" + draft);
    }

    // The tile that adds a reference image.
    static QWidget* imageAddTile(VideoGenScreen* screen, bool seedance)
    {
        // The cast is unchecked, so `seedance` must match the screen that was really opened. The
        // reference-video screen has a section per kind of file and is asked for the image one;
        // the other screen is searched for its add tile.
        if (seedance) {
            return static_cast<Img2VideoSeedanceScreen*>(screen)->section(SeedanceDraft::Kind::image)->addTile();
        }
        return screen->findChild<AddTile*>();
    }

    // Scripts a whole successful job: the submit is queued, then three polls answer queued,
    // running and completed, and the finished clip can be downloaded. Three polls mean two waits
    // between them, which is why the tests using it expect exactly two clock delays. `submitPath`
    // selects the screen's endpoint; the polling and media paths are shared by both.
    void scriptVideoJob(const char* submitPath, const QString& clip)
    {
        server().on("POST", submitPath, FakeAnswer::json(submitAnswer("queued")));
        server().onSequence("GET", "/api/v1/ai/jobs/j1",
                            {FakeAnswer::json(jobAnswer("queued")), FakeAnswer::json(jobAnswer("running")),
                             FakeAnswer::json(jobAnswer("completed", Json{{"video_url", "/media/out.mp4"}}))});
        server().on("GET", "/media/out.mp4", FakeAnswer::file(clip, "video/mp4"));
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. If the host is not ready,
    // the failed check makes Qt Test skip the test body, so the tests need not check the host
    // again.
    void init()
    {
        m_host = std::make_unique<VideoScreenHost>();
        QVERIFY(m_host->ready());
        // The override is a process-wide setting, not part of the host, so cleanup() has to take
        // it back by hand.
        FfmpegBin::overrideProgramDirForTesting(QStringLiteral(CORVANTA_RUNTIME_DIR));
    }
    // Also runs after a failed test, so nothing here may assume that the test got to its end. The
    // host goes first and the event loop turns afterwards, which lets deletions and queued events
    // left by the screens run before the next host is built.
    void cleanup()
    {
        FfmpegBin::overrideProgramDirForTesting(QString());
        m_host.reset();
        QTest::qWait(20);
    }

    // ---- image-to-video ----

    void img2videoRunToResultAndRecord()
    {
        // The full path of a successful run: restore, remark, submit, polling, download, save. It
        // checks in turn what was sent, how long the screen waited, what it shows and what reached
        // the disk.
        const QString clip = host().makeClip("out.mp4");
        scriptVideoJob("/api/v1/ai/img2video", clip);
        auto* screen = openVeoDraft();
        QVERIFY(screen);
        QCOMPARE(screen->state().model, QString("veo"));
        QVERIFY(uitest::hasText(root(), "多张参考图时，人物分镜时长固定为 8 秒（上游限制）。"));
        // With two reference images the duration is fixed at 8 seconds, so the shorter choice has
        // to be disabled, not merely left unselected.
        QVERIFY(!uitest::button(screen, "4s")->isEnabled());
        QVERIFY(uitest::button(screen, "8s")->isEnabled());
        videotest::typeText(screen->remarkField(), "第一版");
        uitest::click(uitest::button(screen, "开始生成"));
        // Checked straight after the click with no waiting: the run has to mark itself busy within
        // the click, before the first answer arrives. A delay there would let a second click start
        // another job.
        QVERIFY(screen->isBusy());
        QCOMPARE(uitest::button(screen, "生成中…") != nullptr, true);
        // The 15 seconds are real time for the local server and file work. The pauses between
        // polls run on the fake clock, so they are not meant to use up this limit.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 15000);
        // The second argument only prints the screen's own error when the check fails, which tells
        // more than a bare "false".
        QVERIFY2(!screen->errorText(), qPrintable(screen->errorText().value_or("")));

        // What was sent: both images uploaded, then the job with the first as the single image.
        QCOMPARE(server().requestsTo("POST", "/api/v1/upload/image").size(), 2);
        const Json body = *server().requestsTo("POST", "/api/v1/ai/img2video").first().json;
        QCOMPARE(json::textForm(body["model"]), QString("veo"));
        QCOMPARE(body["duration"].get<int>(), 8);
        QCOMPARE(json::textForm(body["aspect_ratio"]), QString("16:9"));
        QCOMPARE(json::textForm(body["prompt"]), QString("slow push in"));
        // The remark belongs to the local record; it is checked there further down and must not be
        // part of the request.
        QVERIFY(!body.contains("remark"));
        // Polls answered queued, running and completed, with a wait after the first two: 2 waits
        // of 4000 ms. A wait before the first poll or after the last would show up here as a third
        // entry.
        QCOMPARE(host().clock().delays(), QList<qint64>({4000, 4000}));

        // On screen: the card and the banner.
        QCOMPARE(screen->status().value_or(""), QString("完成（已加入结果列表）"));
        QCOMPARE(*screen->progress(), 1.0);
        QVERIFY(uitest::hasText(root(), "生成结果（1）"));
        VideoResultCard* card = firstCard(screen);
        QVERIFY(card);
        QVERIFY(card->button("系统打开"));
        QVERIFY(card->button("改备注"));
        QVERIFY(uitest::hasText(card, "人物分镜 · 8s · 16:9"));

        // On disk: the video in "videos", the record with its result.
        const auto& result = screen->state().results.first();
        // The path is read without a check because a missing error was verified above, and a
        // finished download is expected to have left one. The name prefix differs between the two
        // screens: "img2video-" here and "seedance-" for reference video.
        QVERIFY(result.localVideoPath->startsWith(DataRoot::videosDir()));
        QVERIFY(QFileInfo(*result.localVideoPath).fileName().startsWith("img2video-"));
        const Json record = *storedFile(host().historyFile(screen->draftId()));
        // Neither this title nor the creation time 1 checked below is in the payload that
        // openVeoDraft passes. A run that saved its result by building a fresh record would lose
        // them.
        QCOMPARE(json::textForm(record["title"]), QString("旧标题"));
        QCOMPARE(json::textForm(record["statusLine"]), QString("完成（已加入结果列表）"));
        QCOMPARE(json::textForm(record["summary"]), QString("已生成 1 条"));
        QCOMPARE(json::textForm(record["remark"]), QString("第一版"));
        // The remark typed before the run ends up in two places: on the draft and on the result
        // made by that run. The result has its own copy, which can later be edited from its card.
        QCOMPARE(json::textForm(record["results"][0]["remark"]), QString("第一版"));
        // The newest file path is also kept at the top level of the record, next to the result
        // list. The trim test checks that the two stay equal after the file is replaced.
        QCOMPARE(json::textForm(record["localVideoPath"]), *result.localVideoPath);
        QCOMPARE(record["createdAt"].get<qint64>(), 1);
        // At least two reads of the user are expected by the end of a finished run. closedMidRun
        // holds the other half of the rule: the count must not grow when the page was left.
        QVERIFY(server().requestsTo("GET", "/api/v1/auth/me").size() >= 2);
    }

    // How a row reads: `submitStatus` chooses the answer to the submit, where 0 stands for a
    // well-formed JSON answer that is an array instead of an object. `finalJob` matters only after
    // an accepted submit; text after "failed:" becomes the job's error, and "running" keeps the
    // job going until the wait gives up. `stuckButton` says whether cancelling stuck jobs is
    // offered.
    void img2videoFailures_data()
    {
        QTest::addColumn<int>("submitStatus");
        QTest::addColumn<QByteArray>("finalJob");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("stuckButton");
        QTest::newRow("job failed with its error") << 200 << QByteArray("failed:上游繁忙") << "" << false;
        QTest::newRow("job failed without error") << 200 << QByteArray("failed:") << "" << false;
        QTest::newRow("wait past 2400 s") << 200 << QByteArray("running") << "" << true;
        QTest::newRow("user busy") << 409 << QByteArray() << "" << true;
        QTest::newRow("server down") << 502 << QByteArray() << "" << false;
        QTest::newRow("answer of the wrong shape") << 0 << QByteArray() << "" << false;
    }
    // Each row makes the run fail at a different point and then checks the same outcome: one error
    // shown, no result, an untouched record and a screen that is ready for another try.
    void img2videoFailures()
    {
        QFETCH(int, submitStatus);
        QFETCH(QByteArray, finalJob);
        QFETCH(bool, stuckButton);
        if (submitStatus == 409) {
            server().on("POST", "/api/v1/ai/img2video",
                        FakeAnswer::json(Json{{"detail", "请等待当前任务完成后再提交"}, {"code", "user_busy"}}, 409));
        } else if (submitStatus == 502) {
            server().on("POST", "/api/v1/ai/img2video", FakeAnswer::html(502));
        } else if (submitStatus == 0) {
            server().on("POST", "/api/v1/ai/img2video", FakeAnswer::json(Json::array({1, 2})));
        } else {
            server().on("POST", "/api/v1/ai/img2video", FakeAnswer::json(submitAnswer("queued")));
            if (finalJob.startsWith("failed:")) {
                // The prefix "failed:" is 7 bytes long, so "failed:上游繁忙" leaves the error text and
                // "failed:" alone leaves an empty string, which is sent as no error at all. The
                // string is a named variable because c_str() points into it and it has to live
                // until the answer is built.
                const std::string error = finalJob.mid(7).toStdString();
                server().on("GET", "/api/v1/ai/jobs/j1",
                            FakeAnswer::json(jobAnswer("failed", nullptr, error.empty() ? nullptr : error.c_str())));
            } else {
                server().on("GET", "/api/v1/ai/jobs/j1", FakeAnswer::json(jobAnswer("running")));
            }
        }
        auto* screen = openVeoDraft();
        QVERIFY(screen);
        QVERIFY(!QFile::exists(host().historyFile(screen->draftId()) + ".x"));
        // Taken after the restore and before the click, so the comparison at the end covers
        // exactly the failed run.
        const QByteArray before = testing::readFile(host().historyFile(screen->draftId()));
        uitest::click(uitest::button(screen, "开始生成"));
        // The long limit is for the row that never finishes. Waiting out 2400 s at 4 s a poll
        // means about 600 round trips to the local server; the waits are faked, but the requests
        // still take real time.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 90000);
        QVERIFY(screen->errorText());
        QString expected;
        if (finalJob == "failed:上游繁忙") {
            expected = ApiErrors::friendly(Failure("上游繁忙"));
        } else if (finalJob == "failed:") {
            expected = ApiErrors::friendly(Failure("生成失败"));
        } else if (finalJob == "running") {
            expected = ApiErrors::friendly(Failure("job_timeout"));
            // 2400 s at 4 s a poll gives about 600 waits. The bound is a little lower, so the test
            // proves that the wait ran its course without fixing the exact count.
            QVERIFY(host().clock().delays().size() >= 590);
        }
        // Stays empty for the rows whose submit itself fails (409, 502 and the wrong shape). For
        // those the test only asks that some error is shown, not which one.
        if (!expected.isEmpty()) {
            QCOMPARE(*screen->errorText(), expected);
        }
        // Both go back to empty, not to zero or an old text, so that no bar or status line stands
        // beside the error.
        QVERIFY(!screen->status());
        QVERIFY(!screen->progress());
        QVERIFY(screen->state().results.isEmpty());
        auto* stuck = root()->findChild<StuckJobActions*>();
        QVERIFY(stuck && stuck->isVisible());
        QCOMPARE(stuck->message(), *screen->errorText());
        // The panel shows for each failure here, but its cancel button only where a job may still
        // be held on the server: after the timeout and after the "user_busy" refusal. A job that
        // has already failed leaves nothing to cancel.
        QCOMPARE(stuck->cancelButton()->isVisible(), stuckButton);
        // Nothing saved on failure; the inputs stay.
        QCOMPARE(testing::readFile(host().historyFile(screen->draftId())), before);
        QCOMPARE(screen->state().imagePaths.size(), 2);
        QVERIFY(uitest::button(screen, "开始生成")->isEnabled());
    }

    // The two ways a completed job can end without a local file. Neither counts as a failed run:
    // the result is kept in the list and a note on it tells what is missing.
    void img2videoDownloadFailsOrNoVideo_data()
    {
        QTest::addColumn<bool>("withUrl");
        QTest::addColumn<QString>("notePrefix");
        QTest::newRow("download fails") << true << "视频已生成，但本地下载失败：";
        QTest::newRow("no address") << false << "任务完成，但未返回视频地址（可能是模拟模式）。";
    }
    void img2videoDownloadFailsOrNoVideo()
    {
        QFETCH(bool, withUrl);
        QFETCH(QString, notePrefix);
        // The submit answer itself reports the job as completed. The screen has to take the result
        // from it directly, which the check for no requests to the job path confirms below.
        server().on(
            "POST", "/api/v1/ai/img2video",
            FakeAnswer::json(Json{{"ok", true},
                                  {"job",
                                   {{"id", "j1"},
                                    {"status", "completed"},
                                    {"result", withUrl ? Json{{"video_url", "/media/gone.mp4"}} : Json::object()}}}}));
        server().on("GET", "/media/gone.mp4", FakeAnswer::text("no", 404));
        auto* screen = openVeoDraft();
        QVERIFY(screen);
        uitest::click(uitest::button(screen, "开始生成"));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 15000);
        // The generation itself succeeded, so the problem goes into the result's note and not into
        // the error line. Treating it as an error would drop the result and with it the address of
        // a video that exists on the server.
        QVERIFY(!screen->errorText());
        QVERIFY(server().requestsTo("GET", "/api/v1/ai/jobs/j1").isEmpty());
        QCOMPARE(screen->state().results.size(), 1);
        const auto& result = screen->state().results.first();
        QVERIFY(!result.localVideoPath);
        QVERIFY(result.note->startsWith(notePrefix));
        // Holds in both rows: the field is set even when the job returned no address. Having a
        // value therefore does not mean there is something to play, and the preview click below
        // gets its notice in that very case.
        QCOMPARE(result.videoUrl.has_value(), true);
        VideoResultCard* card = firstCard(screen);
        // Opening in the system player needs a local file, so the card leaves that button out when
        // only an address is known.
        QVERIFY(!card->button("系统打开"));
        QVERIFY(showsLine(card, notePrefix));
        if (!withUrl) {
            uitest::click(card->button("预览"));
            QTRY_VERIFY(NoticeOverlay::current(root()));
            QCOMPARE(NoticeOverlay::current(root())->text(), QString("没有可预览的视频"));
        }
    }

    // One row per refusal. The two models word a missing image differently, so the model is part
    // of the row; the last row has an image and so gets as far as the check on the description.
    void img2videoValidation_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("withImage");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("expected");
        QTest::newRow("sora without image") << "sora" << false << "x"
                                            << "请先从模版库选择图片";
        QTest::newRow("veo without image") << "veo" << false << "x"
                                           << "请至少选择 1 张参考图";
        QTest::newRow("empty description") << "sora" << true << ""
                                           << "请填写运动/画面描述";
    }
    void img2videoValidation()
    {
        QFETCH(QString, model);
        QFETCH(bool, withImage);
        QFETCH(QString, prompt);
        QFETCH(QString, expected);
        const QString id = "img2video-1-00000a";
        Json payload{{"model", json::toStd(model)}};
        if (withImage) {
            // The braces make a one-element array, the form the record uses for its image list.
            // Rows without an image leave the key out altogether.
            payload["imagePaths"] = {json::toStd(host().makePng("v.png"))};
        }
        host().writeRecord(id, "img2video", payload);
        auto* screen = host().open<Img2VideoScreen>("/img2video?draft=" + id);
        // Typing before the restore is done would race with it, since the record's values could
        // then replace the typed prompt. The status text marks the point from which input stays.
        QTRY_COMPARE(screen->status().value_or(""), QString("已从历史恢复"));
        QCOMPARE(screen->state().model, model);
        setText(screen->promptField()->editor(), prompt);
        uitest::click(uitest::button(screen, "开始生成"));
        // Read directly after the click: validation answers at once, without the server. The
        // checks that follow make sure that the run never became busy and that no job was
        // submitted.
        QCOMPARE(screen->errorText().value_or(""), expected);
        QVERIFY(!screen->isBusy());
        QVERIFY(server().requestsTo("POST", "/api/v1/ai/img2video").isEmpty());
    }

    // Follows the values that a model switch has to bring back into range, and checks that editing
    // alone leaves the file as it was.
    void img2videoModelChips()
    {
        auto* screen = openVeoDraft();
        QVERIFY(screen);
        const QByteArray before = testing::readFile(host().historyFile(screen->draftId()));
        QCOMPARE(screen->state().imagePaths.size(), 2);
        uitest::click(uitest::button(screen, "产品特写"));
        QCOMPARE(screen->state().model, QString("sora"));
        // The switch to the single-image model cuts the list from two images to one. Without the
        // cut the state would hold an image that this model cannot use and the page does not
        // offer.
        QCOMPARE(screen->state().imagePaths.size(), 1);
        QVERIFY(uitest::hasText(root(), "输入图片"));
        QVERIFY(uitest::button(screen, "12s"));
        QVERIFY(uitest::hasText(root(), "产品特写（Sora）仅支持单图。切换到人物分镜后可多选参考图。"));
        uitest::click(uitest::button(screen, "12s"));
        QCOMPARE(screen->state().duration, 12);
        uitest::click(uitest::button(screen, "人物分镜"));
        // 12 seconds was chosen under the other model and is not carried over. The duration
        // returns to 8 although only one image is left at this point.
        QCOMPARE(screen->state().duration, 8);
        uitest::click(uitest::button(screen, "自动"));
        QCOMPARE(screen->state().aspectRatio, QString("auto"));
        // Nothing is saved while editing: no save waits and none is under way.
        auto* draft = screen->findChild<ModuleDraft*>();
        QVERIFY(draft && !draft->savePending());
        // Comparing the file straight away could miss a write still running in the background, so
        // that work is waited for first.
        testing::settleBackgroundWork();
        QCOMPARE(testing::readFile(host().historyFile(screen->draftId())), before);
    }

    // Three kinds of record that cannot be taken over as they are: one that does not exist, one
    // that belongs to another module, and one without a result list.
    void img2videoRestore()
    {
        // A missing record: the error line and a new task under that id.
        auto* screen = host().open<Img2VideoScreen>("/img2video?draft=img2video-9-abcdef");
        QTRY_COMPARE(screen->errorText().value_or(""), QString("找不到历史任务：img2video-9-abcdef"));
        // The id that was asked for is kept for the new task. This differs from a record of
        // another module, where keeping the id would make the next save overwrite foreign data.
        QCOMPARE(screen->draftId(), QString("img2video-9-abcdef"));
        // A record of another module is ignored.
        host().writeRecord("txt2img-1-000002", "txt2img", Json{{"prompt", "other"}});
        auto* other = host().open<Img2VideoScreen>("/img2video?draft=txt2img-1-000002");
        // The id changes once the record has been read and found to be of another module, so the
        // test waits for that. It is a quiet fallback: no error line, and the default prompt
        // instead of "other".
        QTRY_VERIFY(other->draftId() != QString("txt2img-1-000002"));
        QVERIFY(!other->errorText());
        QCOMPARE(other->promptField()->text(), Img2VideoDraft::defaultPrompt());
        // An older single-result record.
        const QString clip = host().makeClip("legacy.mp4");
        // Here the address and the file sit at the top level and there is no "results" key. The
        // restore has to build a single result from them and give it the fixed id "legacy-1".
        host().writeRecord("img2video-1-000003", "img2video",
                           Json{{"videoUrl", "http://127.0.0.1:1/x.mp4"},
                                {"localVideoPath", json::toStd(clip)},
                                {"duration", 3},
                                {"model", "sora"}});
        auto* legacy = host().open<Img2VideoScreen>("/img2video?draft=img2video-1-000003");
        QTRY_COMPARE(legacy->state().results.size(), 1);
        QCOMPARE(legacy->state().results.first().id, QString("legacy-1"));
        // The record says 3, which is not kept: the restored duration is 4.
        QCOMPARE(legacy->state().duration, 4);
        QCOMPARE(legacy->status().value_or(""), QString("已从历史恢复"));
        QVERIFY(firstCard(legacy)->button("系统打开"));
    }

    // Edits the remark of a restored result and then deletes that result, each time checking the
    // state in memory first and the file after it.
    void img2videoRemarkAndDelete()
    {
        const QString clip = host().makeClip("kept.mp4");
        // The empty remark decides the label of the card's button: "备注" while there is none and
        // "改备注" once one is set. The test looks the button up by those labels, so this value has
        // to stay empty.
        Json result{{"id", "r-1-a"},
                    {"model", "veo"},
                    {"duration", 8},
                    {"createdAt", 5},
                    {"aspectRatio", "9:16"},
                    {"videoUrl", nullptr},
                    {"localVideoPath", json::toStd(clip)},
                    {"note", nullptr},
                    {"posterPath", nullptr},
                    {"prompt", "p"},
                    {"remark", ""}};
        host().writeRecord("img2video-1-000004", "img2video", Json{{"model", "veo"}, {"results", {result}}});
        auto* screen = host().open<Img2VideoScreen>("/img2video?draft=img2video-1-000004");
        QTRY_COMPARE(screen->state().results.size(), 1);
        uitest::click(firstCard(screen)->button("备注"));
        OverlayDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog(root())) != nullptr);
        QVERIFY(uitest::hasText(dialog, "编辑备注"));
        auto* field = dialog->findChild<QPlainTextEdit*>();
        // The blanks around the text are deliberate: the remark is expected to be trimmed before
        // it is stored.
        videotest::typeText(field, "  微笑版 ");
        uitest::click(uitest::button(dialog, "保存"));
        QTRY_COMPARE(screen->state().results.first().remark, QString("微笑版"));
        // The save follows the change in memory, so the file is read again on each try instead of
        // once.
        QTRY_COMPARE(json::textForm((*storedFile(host().historyFile(screen->draftId())))["results"][0]["remark"]),
                     QString("微笑版"));
        QVERIFY(firstCard(screen)->button("改备注"));

        // Delete asks first; "取消" keeps it, "删除" removes it and leaves the file.
        uitest::click(firstCard(screen)->button("删除"));
        QTRY_VERIFY((dialog = openDialog(root())) != nullptr);
        QVERIFY(uitest::hasText(dialog, "确定删除这条 人物分镜（8s）生成结果？本地文件不会自动删除。"));
        uitest::click(uitest::button(dialog, "取消"));
        // Waits until the first question is gone. Otherwise the next openDialog could return the
        // old one, and the click on "删除" would go to a dialog that is already closing.
        QTRY_VERIFY(!openDialog(root()));
        QCOMPARE(screen->state().results.size(), 1);
        uitest::click(firstCard(screen)->button("删除"));
        QTRY_VERIFY((dialog = openDialog(root())) != nullptr);
        uitest::click(uitest::button(dialog, "删除"));
        QTRY_VERIFY(screen->state().results.isEmpty());
        QTRY_VERIFY((*storedFile(host().historyFile(screen->draftId())))["results"].empty());
        // Only the entry in the record is removed, just as the question promised. The clip on disk
        // belongs to the user from then on.
        QVERIFY(QFile::exists(clip));
    }

    // Leaves the page while the job is still running and checks that the polling stops and the
    // record is not touched.
    void img2videoClosedMidRun()
    {
        server().on("POST", "/api/v1/ai/img2video", FakeAnswer::json(submitAnswer("queued")));
        server().on("GET", "/api/v1/ai/jobs/j1", FakeAnswer::json(jobAnswer("running")));
        auto* screen = openVeoDraft();
        QVERIFY(screen);
        const QString file = host().historyFile(screen->draftId());
        const QByteArray before = testing::readFile(file);
        uitest::click(uitest::button(screen, "开始生成"));
        // Two polls show that the wait loop is really turning, not just that the first request
        // went out.
        QTRY_VERIFY(server().requestsTo("GET", "/api/v1/ai/jobs/j1").size() >= 2);
        // A QPointer turns null when its object is destroyed, so it can be asked about the screen
        // afterwards; the plain pointer must not be used after leaving.
        QPointer<Img2VideoScreen> guard(screen);
        QVERIFY(host().leave());
        QTRY_VERIFY(!guard);
        const int polls = int(server().requestsTo("GET", "/api/v1/ai/jobs/j1").size());
        QVERIFY(server().waitForAnswersTo("GET", "/api/v1/ai/jobs/j1", polls));
        host().settleAnswers();
        // One extra poll is allowed because a request may already have been on its way when the
        // count was taken. More than that would mean the loop outlived its page.
        QVERIFY(server().requestsTo("GET", "/api/v1/ai/jobs/j1").size() <= polls + 1);
        QCOMPARE(testing::readFile(file), before);
    }

    void img2videoStuckCancel()
    {
        server().on("POST", "/api/v1/ai/img2video",
                    FakeAnswer::json(Json{{"detail", "请等待当前任务完成后再提交"}, {"code", "user_busy"}}, 409));
        // The count in this answer, 2, is what the status line has to show afterwards. It comes
        // from the server and not from anything the screen knows itself.
        server().on("POST", "/api/v1/ai/jobs/cancel-active", FakeAnswer::json(Json{{"ok", true}, {"count", 2}}));
        auto* screen = openVeoDraft();
        uitest::click(uitest::button(screen, "开始生成"));
        QTRY_VERIFY(screen->errorText().has_value());
        auto* stuck = root()->findChild<StuckJobActions*>();
        QTRY_VERIFY(stuck->cancelButton()->isVisible());
        uitest::click(stuck->cancelButton());
        OverlayDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog(root())) != nullptr);
        // Cancelling is confirmed in a dialog first; the request goes out only after this second
        // click. Success then clears the error and leaves the count in the status line.
        uitest::click(uitest::button(dialog, "取消任务"));
        QTRY_COMPARE(screen->status().value_or(""), QString("已取消 2 个卡住任务"));
        QVERIFY(!screen->errorText());
        QVERIFY(!screen->progress());
    }

    // A trim in the preview replaces the result's file and the record names the new one;
    // a failed trim keeps both. Both screens share the preview.
    void trimReplacesResultFile_data()
    {
        // Two screens times two outcomes. `realVideo` decides the outcome by the content of the
        // source file, not by a scripted error.
        QTest::addColumn<bool>("seedance");
        QTest::addColumn<bool>("realVideo");
        QTest::newRow("image-to-video, trimmed") << false << true;
        QTest::newRow("image-to-video, trim fails") << false << false;
        QTest::newRow("reference video, trimmed") << true << true;
        QTest::newRow("reference video, trim fails") << true << false;
    }
    void trimReplacesResultFile()
    {
        QFETCH(bool, seedance);
        QFETCH(bool, realVideo);
        testing::FakeVideoPlayerService players;
        // The fake player reports a length of 1000 ms whatever the file holds. The preview
        // therefore becomes ready even for the file that is no video, and the failure comes from
        // the cut itself.
        players.prepare = [](testing::FakeVideoPlayer& player) { player.duration = 1000; };
        QDir().mkpath(DataRoot::videosDir());
        const QString source = DataRoot::videosDir() + "/result-1.mp4";
        if (realVideo) {
            testing::makeClip(source, 64, 112, 1.0, true);
        } else {
            // 4096 bytes of the letter "v" exist as a file but cannot be decoded, so the trim
            // starts and then fails. A missing file would test a different path.
            testing::writeFile(source, QByteArray(4096, 'v'));
        }
        const QString id = seedance ? "img2video-seedance-1-0000aa" : "img2video-1-0000aa";
        Json result{{"id", "r-1-a"},
                    {"createdAt", 5},
                    {"videoUrl", "http://127.0.0.1:1/v.mp4"},
                    {"localVideoPath", json::toStd(source)},
                    {"prompt", "p"}};
        host().writeRecord(id, seedance ? "img2videoSeedance" : "img2video", Json{{"results", {result}}});
        // The two branches yield different pointer types, and the conditional needs one in common.
        // Casting the first to the shared base lets the second convert by itself.
        VideoGenScreen* screen =
            seedance
                ? static_cast<VideoGenScreen*>(host().open<Img2VideoSeedanceScreen>("/img2video-seedance?draft=" + id))
                : host().open<Img2VideoScreen>("/img2video?draft=" + id);
        QTRY_COMPARE(screen->status().value_or(""), QString("已从历史恢复"));
        // Taken after the restore, so the comparison in the failing rows shows whether the preview
        // wrote anything, down to the byte.
        const QByteArray restored = testing::readFile(host().historyFile(id));
        uitest::click(firstCard(screen)->button("预览"));
        VideoPreviewDialog* preview = nullptr;
        QTRY_VERIFY((preview = openPreview(root())) && preview->isReady());
        QVERIFY(uitest::hasText(preview, seedance ? "Seedance 预览" : "图生视频预览"));
        // Narrows the range from the full 1000 ms, so that there is something to cut before the
        // confirm button is pressed.
        preview->rangeSlider()->dragThumbTo(true, 300);
        uitest::click(uitest::button(preview, "确认裁剪并覆盖原文件"));
        QTRY_VERIFY(alertBox(root()));
        uitest::click(uitest::button(alertBox(root()), "确认裁剪"));
        const QString file = host().historyFile(id);
        if (realVideo) {
            QTRY_VERIFY_WITH_TIMEOUT(!openPreview(root()), 20000);
            // Reads the record from disk each time it is called, which lets the retrying check
            // below notice the save when it lands.
            const auto stored = [&] { return json::textForm((*storedFile(file))["results"][0]["localVideoPath"]); };
            // The order of the effects matters: a new file appears beside the old one, the record
            // names it, and the old file is gone. Changing the name means that nothing still
            // holding the old path can mistake the cut for the original.
            QTRY_VERIFY(stored() != source);
            QVERIFY(stored().contains("-cut-"));
            QCOMPARE(QFileInfo(stored()).absolutePath(), QFileInfo(source).absolutePath());
            QVERIFY(QFile::exists(stored()));
            QVERIFY(!QFile::exists(source));
            // The path at the top level has to follow the one in the result; a stale copy would
            // point to the file that was just removed.
            QCOMPARE(json::textForm((*storedFile(file))["localVideoPath"]), stored());
            QVERIFY(firstCard(screen)->button("系统打开"));
            if (!seedance) {
                QCOMPARE(screen->status().value_or(""), QString("裁剪完成，可再次预览确认"));
            }
        } else {
            // A failed cut keeps the preview open with its reason, and the player becomes ready
            // again on the untouched source, so the user can retry or close.
            QTRY_VERIFY_WITH_TIMEOUT(preview->errorText().startsWith("裁剪失败："), 20000);
            QTRY_VERIFY(preview->isReady());
            QVERIFY(QFile::exists(source));
            uitest::click(uitest::button(preview, "关闭"));
            QTRY_VERIFY(!openPreview(root()));
            // The closed preview writes nothing: the record is the one restored, byte for byte.
            testing::settleBackgroundWork();
            QCOMPARE(testing::readFile(file), restored);
        }
    }

    // The main states of both screens, as the shipped app shows them.
    void screenshots()
    {
        const QString dir = QStringLiteral(CORVANTA_SCREENSHOT_DIR);
        const QString clip = host().makeClip("shot.mp4");
        server().on("POST", "/api/v1/ai/img2video", FakeAnswer::json(submitAnswer("queued")));
        server().on("POST", "/api/v1/ai/img2video/seedance", FakeAnswer::json(submitAnswer("queued")));
        // The 1500 ms are real time, unlike the waits between polls. They keep the first poll
        // unanswered, so the busy page stays up long enough to be scrolled and saved.
        server().onSequence("GET", "/api/v1/ai/jobs/j1",
                            {delayed(FakeAnswer::json(jobAnswer("running")), 1500),
                             FakeAnswer::json(jobAnswer("completed", Json{{"video_url", "/media/out.mp4"}}))});
        server().on("GET", "/media/out.mp4", FakeAnswer::file(clip, "video/mp4"));

        auto* empty = host().open<Img2VideoScreen>("/img2video");
        QTest::qWait(200);
        QVERIFY(host().hosted().save(dir, "img2video-empty"));
        Q_UNUSED(empty);

        auto* screen = openVeoDraft();
        uitest::click(uitest::button(screen, "开始生成"));
        // 0.25 is the value the bar has before its first poll is answered, so the picture is taken
        // within the delayed poll. The reference-video part waits for 0.4 for the same reason.
        QTRY_VERIFY(screen->progress().value_or(0) >= 0.25);
        QTest::qWait(100);
        scrollToEnd(screen);
        QVERIFY(host().hosted().save(dir, "img2video-busy"));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 15000);
        QVERIFY(firstCard(screen));
        QTest::qWait(200);
        scrollToEnd(screen);
        QVERIFY(host().hosted().save(dir, "img2video-results"));

        // Replaces the accepted submit with a refusal, so the next run on the same screen ends in
        // the error state while the earlier result stays in the list.
        server().on("POST", "/api/v1/ai/img2video",
                    FakeAnswer::json(Json{{"detail", "请等待当前任务完成后再提交"}, {"code", "user_busy"}}, 409));
        uitest::click(uitest::button(screen, "开始生成"));
        QTRY_VERIFY(screen->errorText().has_value());
        QTest::qWait(200);
        scrollToEnd(screen);
        QVERIFY(host().hosted().save(dir, "img2video-error"));

        auto* seed = host().open<Img2VideoSeedanceScreen>("/img2video-seedance");
        QTest::qWait(200);
        QVERIFY(host().hosted().save(dir, "seedance-empty"));
        // The first run has used up its sequence, so the delayed running answer has to be scripted
        // anew for the second screen.
        server().onSequence("GET", "/api/v1/ai/jobs/j1",
                            {delayed(FakeAnswer::json(jobAnswer("running")), 1500),
                             FakeAnswer::json(jobAnswer("completed", Json{{"video_url", "/media/out.mp4"}}))});
        host().writeRecord(
            "img2video-seedance-1-0000ff", "img2videoSeedance",
            Json{{"imagePaths",
                  {json::toStd(host().makePng("s1.png")), json::toStd(host().makePng("s2.png", Qt::darkYellow))}},
                 {"videoPaths", {json::toStd(clip)}},
                 {"audioPaths", {json::toStd(host().path("v.mp3"))}}});
        seed = host().open<Img2VideoSeedanceScreen>("/img2video-seedance?draft=img2video-seedance-1-0000ff");
        // The images arrive with the restore. A click before that would be refused for want of a
        // reference.
        QTRY_COMPARE(seed->state().imagePaths.size(), 2);
        uitest::click(uitest::button(seed, "开始生成"));
        QTRY_VERIFY(seed->progress().value_or(0) >= 0.4);
        QTest::qWait(100);
        scrollToEnd(seed);
        QVERIFY(host().hosted().save(dir, "seedance-busy"));
        QTRY_VERIFY_WITH_TIMEOUT(!seed->isBusy(), 15000);
        QVERIFY(firstCard(seed));
        QTest::qWait(200);
        scrollToEnd(seed);
        QVERIFY(host().hosted().save(dir, "seedance-results"));
        server().on("POST", "/api/v1/ai/img2video/seedance",
                    FakeAnswer::json(Json{{"detail", "请等待当前任务完成后再提交"}, {"code", "user_busy"}}, 409));
        uitest::click(uitest::button(seed, "开始生成"));
        QTRY_VERIFY(seed->errorText().has_value());
        QTest::qWait(200);
        scrollToEnd(seed);
        QVERIFY(host().hosted().save(dir, "seedance-error"));
    }

    // ---- reference-based video ----

    void seedanceRunToResultAndRecord()
    {
        // The same path as the image-to-video run, with one file of each kind and each choice in
        // the record set, to see that the restored values reach the request.
        const QString clip = host().makeClip("seed.mp4");
        scriptVideoJob("/api/v1/ai/img2video/seedance", clip);
        const QString image = host().makePng("host.png");
        const QString video = host().makeClip("ref.mp4");
        const QString audio = host().path("ref.mp3");
        testing::writeFile(audio, "ID3 not really audio");
        host().writeRecord("img2video-seedance-1-000001", "img2videoSeedance",
                           Json{{"tier", "fast"},
                                {"duration", "auto"},
                                {"resolution", "480p"},
                                {"generateAudio", false},
                                {"imagePaths", {json::toStd(image)}},
                                {"videoPaths", {json::toStd(video)}},
                                {"audioPaths", {json::toStd(audio)}}});
        auto* screen = host().open<Img2VideoSeedanceScreen>("/img2video-seedance?draft=img2video-seedance-1-000001");
        // "fast" differs from the tier a new draft starts with, so seeing it means that the record
        // has been applied.
        QTRY_COMPARE(screen->state().tier, QString("fast"));
        QCOMPARE(screen->section(SeedanceDraft::Kind::image)->countText(), QString("1/9"));
        QCOMPARE(screen->section(SeedanceDraft::Kind::video)->countText(), QString("1/3"));
        QTRY_VERIFY(uitest::hasText(root(), "@Video1"));
        QVERIFY(uitest::hasText(root(), "@Audio1"));
        // Fast does not offer 4k, so the detour through Standard sets up a value that has to be
        // replaced on the way back. It becomes 720p, not the 480p that the record held, which
        // shows that the old choice is not remembered.
        uitest::click(uitest::button(screen, "Standard"));
        uitest::click(uitest::button(screen, "4k"));
        uitest::click(uitest::button(screen, "Fast"));
        QCOMPARE(screen->state().resolution, QString("720p"));
        uitest::click(uitest::button(screen, "开始生成"));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 15000);
        QVERIFY2(!screen->errorText(), qPrintable(screen->errorText().value_or("")));

        const Json body = *server().requestsTo("POST", "/api/v1/ai/img2video/seedance").first().json;
        QCOMPARE(json::textForm(body["tier"]), QString("fast"));
        // "auto" travels as text, while a chosen number of seconds travels as an integer;
        // seedanceRequestFromTheScreen checks that other half.
        QVERIFY(body["duration"].is_string());
        QCOMPARE(json::textForm(body["resolution"]), QString("720p"));
        QCOMPARE(body["generate_audio"].get<bool>(), false);
        QCOMPARE(body["image_urls"].size(), 1u);
        QCOMPARE(body["video_urls"].size(), 1u);
        QCOMPARE(body["audio_urls"].size(), 1u);
        // Three polls with two waits between them, as in the other run, but at this screen's own
        // interval of 5000 ms.
        QCOMPARE(host().clock().delays(), QList<qint64>({5000, 5000}));
        QCOMPARE(screen->status().value_or(""), QString("完成"));

        const auto& result = screen->state().results.first();
        QCOMPARE(result.durationLabel, QString("auto"));
        // The poster of the result is the path of the reference image itself, so the card has a
        // picture without taking one from the video.
        QCOMPARE(result.posterPath.value_or(""), image);
        QVERIFY(QFileInfo(*result.localVideoPath).fileName().startsWith("seedance-"));
        QTRY_VERIFY(uitest::hasText(root(), "Seedance Fast · auto"));
        const Json record = *storedFile(host().historyFile(screen->draftId()));
        QCOMPARE(json::textForm(record["title"]), QString("旧标题"));
        QCOMPARE(json::textForm(record["summary"]), QString("已生成 1 条"));
        QCOMPARE(json::textForm(record["results"][0]["durationLabel"]), QString("auto"));
        QCOMPARE(record["generateAudio"].get<bool>(), false);
    }

    // First the refusals on a fresh draft, then a run whose job never ends, to see how the bar
    // behaves over the full waiting time.
    void seedanceWaitProgressAndValidation()
    {
        server().on("POST", "/api/v1/ai/img2video/seedance", FakeAnswer::json(submitAnswer("queued")));
        server().on("GET", "/api/v1/ai/jobs/j1", FakeAnswer::json(jobAnswer("running")));
        auto* screen = host().open<Img2VideoSeedanceScreen>("/img2video-seedance");
        QVERIFY(screen);
        QCOMPARE(screen->promptField()->text(), SeedanceDraft::samplePrompt());
        // Without a reference image or video the run is refused.
        uitest::click(uitest::button(screen, "开始生成"));
        QCOMPARE(screen->errorText().value_or(""), QString("至少选择 1 张参考图或 1 段参考视频"));
        // Blanks alone count as no description. There is still no reference at this point either,
        // yet the message is about the text, so the description is checked first.
        setText(screen->promptField()->editor(), "   ");
        uitest::click(uitest::button(screen, "开始生成"));
        QCOMPARE(screen->errorText().value_or(""), QString("请填写画面 / 分镜描述（可用 @Image1 @Video1 @Audio1）"));
        QVERIFY(server().requestsTo("POST", "/api/v1/ai/img2video/seedance").isEmpty());
        // A refused run leaves no trace: a new draft gets no record file until there is something
        // to save.
        QVERIFY(!QFile::exists(host().historyFile(screen->draftId())));

        // A video alone is enough; the wait runs at 5 s up to 1200 s, never past 0.9.
        host().writeRecord("img2video-seedance-1-000002", "img2videoSeedance",
                           Json{{"videoPaths", {json::toStd(host().makeClip("only.mp4"))}}, {"prompt", "@Video1"}});
        screen = host().open<Img2VideoSeedanceScreen>("/img2video-seedance?draft=img2video-seedance-1-000002");
        QTRY_COMPARE(screen->state().videoPaths.size(), 1);
        QList<double> seen;
        // Samples the bar on each poll, before that poll is answered. It refers to the local
        // `screen` and `seen`, so the handler must not be called after this function has ended;
        // the wait for the run to finish takes care of that.
        server().onHandler("GET", "/api/v1/ai/jobs/j1", [&](const testing::RecordedRequest&) {
            seen << screen->progress().value_or(-1);
            return FakeAnswer::json(jobAnswer("running"));
        });
        uitest::click(uitest::button(screen, "开始生成"));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 15000);
        QCOMPARE(*screen->errorText(), ApiErrors::friendly(Failure("job_timeout")));
        // 1200 s at 5 s a poll gives 240 waits. The comparison after it also fixes the length of
        // each one.
        QCOMPARE(host().clock().delays().size(), 240);
        QCOMPARE(host().clock().delays(), QList<qint64>(240, 5000));
        QVERIFY(screen->state().results.isEmpty());
        // The bar climbed to 0.9 and stayed there.
        QCOMPARE(seen.size(), 240);
        QVERIFY(qAbs(seen.last() - 0.9) < 1e-9);
        // The small margin allows for rounding when the bar's value is summed or scaled in
        // floating point; a real step past the cap would be far larger.
        QVERIFY(*std::max_element(seen.begin(), seen.end()) <= 0.9 + 1e-9);
    }

    // ---- both screens ----

    // Opened on a record of another module, a screen goes on as a new task under an id of
    // its own: its first save creates that task and leaves the other record as it was.
    void otherModuleRecordIsLeftAlone_data()
    {
        // The same rule holds for both screens, so they share the body and differ only in the
        // flag.
        QTest::addColumn<bool>("seedance");
        QTest::newRow("image-to-video") << false;
        QTest::newRow("reference video") << true;
    }
    void otherModuleRecordIsLeftAlone()
    {
        QFETCH(bool, seedance);
        // The script is in place before the screen opens, because this test carries the run
        // through to its first save. That save is the moment when a wrong id would do damage.
        scriptVideoJob(seedance ? "/api/v1/ai/img2video/seedance" : "/api/v1/ai/img2video", host().makeClip("out.mp4"));
        const QString otherId = "txt2img-1-000002";
        host().writeRecord(otherId, "txt2img", Json{{"prompt", "别动我"}});
        const QByteArray before = testing::readFile(host().historyFile(otherId));
        VideoGenScreen* screen = openScreen(seedance, otherId);
        QVERIFY(screen);
        QTRY_VERIFY(screen->draftId() != otherId);
        const TaskModule module = seedance ? TaskModule::img2videoSeedance : TaskModule::img2video;
        // The fresh id has to start with the prefix of the screen's own module, which keeps the
        // new task apart from the record it was opened on.
        QVERIFY(screen->draftId().startsWith(TaskModuleX::idPrefix(module) + "-"));
        QVERIFY(!screen->errorText());

        // The foreign record supplies no reference, and a run without one is refused, so the test
        // picks an image through the add tile as a user would.
        QVERIFY(host().pickLocalFile(imageAddTile(screen, seedance), host().makePng("ref.png")));
        uitest::click(uitest::button(screen, "开始生成"));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 15000);
        QVERIFY2(!screen->errorText(), qPrintable(screen->errorText().value_or("")));
        // The record of the new task does not exist until the first save lands, so its presence is
        // waited for before its module is read.
        QTRY_VERIFY(storedFile(host().historyFile(screen->draftId())));
        QCOMPARE(json::textForm((*storedFile(host().historyFile(screen->draftId())))["module"]),
                 TaskModuleX::name(module));
        testing::settleBackgroundWork();
        QCOMPARE(testing::readFile(host().historyFile(otherId)), before);
    }

    // The progress and status of the screens' own waits under the fake clock, poll by poll.
    void waitProgressUnderTheClock_data()
    {
        QTest::addColumn<bool>("seedance");
        QTest::addColumn<double>("beforeFirstPoll");
        QTest::addColumn<double>("afterFirstPoll");
        QTest::addColumn<int>("capFrom");  // the poll after which the bar stays at the cap
        QTest::addColumn<double>("cap");
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<QString>("runningText");
        // The numbers fit a steady climb. Image-to-video: 0.25 + 18 * 0.035 = 0.88, so 0.285 after
        // one poll and the cap after 18. Reference video: 0.2 + 23 * 0.03 = 0.89 is still below
        // the cap and the 24th poll would pass 0.9, so it is held there. That screen shows 0.4
        // before its first poll and drops to 0.23 after it.
        QTest::newRow("image-to-video") << false << 0.25 << 0.285 << 18 << 0.88 << qint64(4000) << "生成中，请稍候…";
        QTest::newRow("reference video") << true << 0.4 << 0.23 << 24 << 0.9 << qint64(5000) << "Seedance 生成中…";
    }
    void waitProgressUnderTheClock()
    {
        QFETCH(bool, seedance);
        QFETCH(double, beforeFirstPoll);
        QFETCH(double, afterFirstPoll);
        QFETCH(int, capFrom);
        QFETCH(double, cap);
        QFETCH(qint64, interval);
        QFETCH(QString, runningText);
        const QString clip = host().makeClip("out.mp4");
        server().on("POST", seedance ? "/api/v1/ai/img2video/seedance" : "/api/v1/ai/img2video",
                    FakeAnswer::json(submitAnswer("queued")));
        server().on("GET", "/media/out.mp4", FakeAnswer::file(clip, "video/mp4"));
        VideoGenScreen* screen = seedance ? static_cast<VideoGenScreen*>(openSeedanceDraft()) : openVeoDraft();
        QVERIFY(screen);
        // Two queued polls, then running ones, then done two polls after the cap is reached.
        const int polls = capFrom + 3;
        QList<double> seen;
        QStringList statuses;
        server().onHandler("GET", "/api/v1/ai/jobs/j1", [&](const testing::RecordedRequest&) {
            // Recorded before the answer is made, so each entry is what the poll before it left on
            // screen, and entry 0 is the state after the submit alone.
            seen << screen->progress().value_or(-1);
            statuses << screen->status().value_or("");
            const int n = int(seen.size());
            return FakeAnswer::json(n == polls ? jobAnswer("completed", Json{{"video_url", "/media/out.mp4"}})
                                               : jobAnswer(n <= 2 ? "queued" : "running"));
        });
        uitest::click(uitest::button(screen, "开始生成"));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 15000);
        QVERIFY2(!screen->errorText(), qPrintable(screen->errorText().value_or("")));
        QCOMPARE(seen.size(), polls);
        // seen[n] is what the n-th running poll left on screen.
        QCOMPARE(seen[0], beforeFirstPoll);
        QVERIFY(qAbs(seen[1] - afterFirstPoll) < 1e-9);
        // Fixes the poll at which the cap is reached: the one before must still be lower. With 17
        // polls image-to-video stands at 0.845.
        QVERIFY(seen[capFrom - 1] < cap - 1e-9);
        QVERIFY(qAbs(seen[capFrom] - cap) < 1e-9);
        QVERIFY(qAbs(seen[capFrom + 1] - cap) < 1e-9);
        // Starts at 2 because the step from entry 0 to entry 1 may go down: reference video falls
        // from 0.4 to 0.23 there. From then on the bar may only rise or stand still.
        for (int n = 2; n < polls; ++n) {
            QVERIFY2(seen[n] >= seen[n - 1] && seen[n] <= cap + 1e-9, qPrintable(QString::number(n)));
        }
        // The statuses are shifted like the progress values: entries 1 and 2 follow the two queued
        // polls, and entry 3 is the first to follow a running one.
        QCOMPARE(statuses[1], QString("排队中…"));
        QCOMPARE(statuses[2], QString("排队中…"));
        QCOMPARE(statuses[3], runningText);
        QCOMPARE(statuses[polls - 1], runningText);
        // There is one wait fewer than there are polls, since the last poll completes the job: 20
        // waits for image-to-video and 26 for reference video.
        QCOMPARE(host().clock().delays(), QList<qint64>(polls - 1, interval));
        QCOMPARE(*screen->progress(), 1.0);
    }

    // Leaving the page while its job runs: the wait ends at its next poll, nothing more is
    // downloaded or written, and the user is not re-read.
    void closedMidRun_data()
    {
        QTest::addColumn<bool>("seedance");
        QTest::newRow("image-to-video") << false;
        QTest::newRow("reference video") << true;
    }
    // Goes further than img2videoClosedMidRun: the job completes after the page is left, so a run
    // that went on would have something to download and save, and would be noticed.
    void closedMidRun()
    {
        QFETCH(bool, seedance);
        server().on("POST", seedance ? "/api/v1/ai/img2video/seedance" : "/api/v1/ai/img2video",
                    FakeAnswer::json(submitAnswer("queued")));
        server().on("GET", "/api/v1/ai/jobs/j1", FakeAnswer::json(jobAnswer("running")));
        VideoGenScreen* screen = seedance ? static_cast<VideoGenScreen*>(openSeedanceDraft()) : openVeoDraft();
        QVERIFY(screen);
        const QString file = host().historyFile(screen->draftId());
        const QByteArray before = testing::readFile(file);
        uitest::click(uitest::button(screen, "开始生成"));
        QTRY_VERIFY(server().requestsTo("GET", "/api/v1/ai/jobs/j1").size() >= 2);
        // From here the job completes: a run that went on would download and save it.
        server().on("GET", "/api/v1/ai/jobs/j1",
                    FakeAnswer::json(jobAnswer("completed", Json{{"video_url", "/media/out.mp4"}})));
        server().on("GET", "/media/out.mp4", FakeAnswer::file(host().makeClip("late.mp4"), "video/mp4"));
        // Counted before leaving. A finished run reads the user again, so an unchanged count shows
        // that the abandoned one did not get to its closing steps.
        const int me = int(server().requestsTo("GET", "/api/v1/auth/me").size());
        QPointer<VideoGenScreen> guard(screen);
        QVERIFY(host().leave());
        QTRY_VERIFY(!guard);
        const int polls = int(server().requestsTo("GET", "/api/v1/ai/jobs/j1").size());
        QVERIFY(server().waitForAnswersTo("GET", "/api/v1/ai/jobs/j1", polls));
        // Answers still on their way and work already handed to the background could both change
        // the counts or the file, so both are waited for before the final checks.
        host().settleAnswers();
        testing::settleBackgroundWork();
        QVERIFY(server().requestsTo("GET", "/api/v1/ai/jobs/j1").size() <= polls + 1);
        QVERIFY(server().requestsTo("GET", "/media/out.mp4").isEmpty());
        QCOMPARE(int(server().requestsTo("GET", "/api/v1/auth/me").size()), me);
        QCOMPARE(testing::readFile(file), before);
    }

    // Leaving the page while its restore still reads the record: nothing is applied or
    // written, the record stays as it was and no other task is created.
    void closedDuringRestoreRead_data()
    {
        QTest::addColumn<bool>("seedance");
        QTest::newRow("image-to-video") << false;
        QTest::newRow("reference video") << true;
    }
    // Opens the screen while the read of its record is held back, leaves, and only then lets the
    // read finish. A late answer then meets a page that is no longer there.
    void closedDuringRestoreRead()
    {
        QFETCH(bool, seedance);
        const QString id = seedance ? "img2video-seedance-1-0000bb" : "img2video-1-0000bb";
        host().writeRecord(id, seedance ? "img2videoSeedance" : "img2video",
                           Json{{"imagePaths", {json::toStd(host().makePng("held.png"))}}, {"prompt", "held"}});
        const QString file = host().historyFile(id);
        // Read before the file is held; the same bytes are later handed to the release and serve
        // as the expected content.
        const QByteArray bytes = testing::readFile(file);
        testing::HeldFile held(file);
        QVERIFY(held.isHeld());
        // The page is destroyed while the test still refers to it, so it is held by a QPointer
        // that turns null and not by a plain pointer.
        const QPointer<QWidget> screen = openScreen(seedance, id);
        QVERIFY(screen);
        bool left = false;
        // The callback stores whether leaving succeeded in `left`, which is checked separately: a
        // page that refused to close would make the rest of the test pass for the wrong reason.
        QVERIFY(testing::leaveDuringHeldRead(held, screen, [&] { left = host().leave(); }));
        QVERIFY(left);
        held.release(bytes);
        host().settleAnswers();
        testing::settleBackgroundWork();
        QCOMPARE(testing::readFile(file), bytes);
        // The record must still be the only file in its folder. A second one would mean that the
        // abandoned restore had gone on and started a task of its own.
        QCOMPARE(testing::filesBeside(file), QStringList({QFileInfo(file).fileName()}));
    }

    // ---- restored choices ----

    void img2videoUnknownSourceKindFallsBack_data()
    {
        // The values are stored as JSON text, including the "7" of the last row. Anything that is
        // not the name of a known kind falls back to `scene`.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("a known kind") << QByteArray("model") << int(TemplateKind::model);
        QTest::newRow("an unknown kind") << QByteArray("nonsense") << int(TemplateKind::scene);
        QTest::newRow("a number") << QByteArray("7") << int(TemplateKind::scene);
    }
    void img2videoUnknownSourceKindFallsBack()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, expected);
        const QString id = "img2video-1-0000cc";
        host().writeRecord(id, "img2video", Json{{"sourceKind", stored.toStdString()}, {"model", "veo"}});
        auto* screen = host().open<Img2VideoScreen>("/img2video?draft=" + id);
        QVERIFY(screen);
        QTRY_COMPARE(screen->status().value_or(""), QString("已从历史恢复"));
        QCOMPARE(int(screen->state().sourceKind), expected);
        // The rest of the record still counts: one unreadable choice is replaced by itself and
        // does not throw away the other restored values.
        QCOMPARE(screen->state().model, QString("veo"));
    }

    // ---- the reference video request ----

    // What the screen sends: the chosen values, each list in its tag order, a numeric
    // duration as an integer.
    void seedanceRequestFromTheScreen()
    {
        const QString clip = host().makeClip("seed.mp4");
        scriptVideoJob("/api/v1/ai/img2video/seedance", clip);
        for (const char* kind : {"image", "video", "audio"}) {
            // Each upload answers with an address made of the uploaded file's name. The lists in
            // the request then show which file stands at which place, which one fixed address
            // could not. "none" would appear if an upload had no "file" part.
            server().onHandler("POST", QString("/api/v1/upload/") + kind, [](const testing::RecordedRequest& request) {
                const testing::MultipartPart* part = request.part("file");
                return FakeAnswer::json(
                    Json{{"ok", true}, {"url", "/media/up/" + json::toStd(part ? part->fileName : QString("none"))}});
            });
        }
        // The names are deliberately out of alphabetical order (c, a, b, and v2 before v1). The
        // tags @Image1 and so on count by position, so sorting, or keeping the order in which
        // uploads finish, would point them at the wrong files and would show here.
        const QStringList images{host().makePng("c.png"), host().makePng("a.png", Qt::red),
                                 host().makePng("b.png", Qt::blue)};
        const QStringList videos{host().makeClip("v2.mp4"), host().makeClip("v1.mp4")};
        const QString audio = host().path("s1.mp3");
        testing::writeFile(audio, "ID3 not really audio");
        host().writeRecord("img2video-seedance-1-0000dd", "img2videoSeedance",
                           Json{{"imagePaths", json::fromStringList(images)},
                                {"videoPaths", json::fromStringList(videos)},
                                {"audioPaths", {json::toStd(audio)}}});
        auto* screen = host().open<Img2VideoSeedanceScreen>("/img2video-seedance?draft=img2video-seedance-1-0000dd");
        QVERIFY(screen);
        QTRY_COMPARE(screen->state().imagePaths.size(), 3);
        uitest::click(uitest::button(screen, "10s"));
        uitest::click(uitest::button(screen, "1080p"));
        uitest::click(uitest::button(screen, "21:9"));
        auto* sound = uitest::button(screen, "生成原生音频（含口型）");
        QVERIFY(sound && sound->isChecked());
        // Switches the sound off by keyboard, which needs the focus first. The check before it
        // shows that a draft whose record says nothing about sound starts with it on.
        sound->setFocus();
        QTest::keyClick(sound, Qt::Key_Space);
        QVERIFY(!sound->isChecked());
        setText(screen->promptField()->editor(), "@Image1 走向 @Video1");
        uitest::click(uitest::button(screen, "开始生成"));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 15000);
        QVERIFY2(!screen->errorText(), qPrintable(screen->errorText().value_or("")));

        const auto sent = server().requestsTo("POST", "/api/v1/ai/img2video/seedance");
        QCOMPARE(sent.size(), 1);
        const Json body = *sent.first().json;
        // The uploads answered with paths that have no host. The request is expected to carry full
        // addresses, so the server's own address is put in front.
        const QString base = server().url() + "/media/up/";
        QCOMPARE(texts(body["image_urls"]), QStringList({base + "c.png", base + "a.png", base + "b.png"}));
        QCOMPARE(texts(body["video_urls"]), QStringList({base + "v2.mp4", base + "v1.mp4"}));
        QCOMPARE(texts(body["audio_urls"]), QStringList({base + "s1.mp3"}));
        // The type is checked before the value, because get<int>() would also convert a
        // floating-point number and hide the difference.
        QVERIFY(body["duration"].is_number_integer());
        QCOMPARE(body["duration"].get<int>(), 10);
        // The tier was neither in the record nor clicked, so this is the value a draft starts
        // with.
        QCOMPARE(json::textForm(body["tier"]), QString("standard"));
        QCOMPARE(json::textForm(body["resolution"]), QString("1080p"));
        QCOMPARE(json::textForm(body["aspect_ratio"]), QString("21:9"));
        QVERIFY(body["generate_audio"].is_boolean());
        QCOMPARE(body["generate_audio"].get<bool>(), false);
        QCOMPARE(json::textForm(body["prompt"]), QString("@Image1 走向 @Video1"));
        QCOMPARE(screen->state().results.first().durationLabel, QString("10s"));
    }
};

// Supplies main() with an application object and runs the private slots. The class is declared in
// a .cpp file, so the generated moc code has to be included after it.
QTEST_MAIN(TestVideoScreens)
#include "test_video_screens.moc"
