// The lip-sync screen, hosted as in the app, against the fake cloud and the fake clock.

#include "features/lipsync/lipsync_media_tile.h"
#include "support/background_work.h"
#include "features/lipsync/lipsync_screen.h"
#include "services/task_history_store.h"
#include "theme/corvanta_theme.h"
#include "core/failures.h"
#include "utils/api_errors.h"
#include "video_module_helpers.h"
#include "widgets/module_screen/choice_chips.h"
#include "widgets/module_screen/progress_banner.h"
#include "widgets/module_screen/prompt_field.h"
#include "widgets/module_screen/video_result_row.h"
#include "widgets/stuck_job_actions.h"

#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

using modtest::FakeAnswer;
using modtest::ModuleTestHost;
using videotest::storedFile;
using videotest::writeRecord;

namespace {

// Builds the cloud's reply about a job: an ok envelope around a job object. The id is fixed at d1,
// so a run that has to wait polls /api/v1/ai/jobs/d1, the route the tests script. A result or
// error that is not given is left out of the object rather than sent as null.
Json job(const char* status, Json result = nullptr, const char* error = nullptr)
{
    Json j{{"id", "d1"}, {"status", status}};
    if (!result.is_null()) {
        j["result"] = std::move(result);
    }
    if (error) {
        j["error"] = error;
    }
    return Json{{"ok", true}, {"job", j}};
}

// The card's background below its icon and hint, and its icon's colour.
QColor cardBackground(LipsyncMediaTile* tile)
{
    const QImage shot = tile->card()->grab().toImage();
    // The grabbed image is measured in device pixels while the point is in widget coordinates, so
    // the point is scaled: at a ratio of 2, (110, 112) reads the pixel at (220, 224).
    return shot.pixelColor(QPoint(110, 112) * shot.devicePixelRatio());
}
// Reads the colour from the label's palette instead of from its pixels, so the edges of the drawn
// icon play no part. Without such a label the result is an invalid QColor, which makes the
// comparison fail instead of dereferencing null.
QColor iconColour(LipsyncMediaTile* tile)
{
    auto* icon = tile->card()->findChild<QLabel*>(QStringLiteral("cvMediaIcon"));
    return icon ? icon->palette().color(icon->foregroundRole()) : QColor();
}

// Sends one press and release per character to the editor itself, so the text arrives as key input
// and not through a setter. The character travels as the event's text under Qt::Key_unknown, which
// lets it be one that has no key of its own. The cursor goes to the end first, so new text follows
// what is there.
void typeInto(PromptField* field, const QString& text)
{
    field->editor()->setFocus();
    field->editor()->moveCursor(QTextCursor::End);
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, field->editor(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

}  // namespace

// Drives a real LipsyncScreen inside a ModuleTestHost, with the server's answers scripted in each
// test. Qt Test runs init() and cleanup() around every test function and every data row, so each
// starts with a new host. Most tests go the same way: script the routes, open the screen empty or
// from a written record, click, wait for the run to end, then compare the screen, the recorded
// requests and the record on disk.
class TestLipsyncScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<ModuleTestHost> m_host;
    ModuleTestHost& host() { return *m_host; }
    testing::FakeCloudServer& server() { return m_host->server(); }

    // Makes the clip only if it is not there yet, so the upload, the scripted download and the
    // comparisons of paths within a test can all ask for it freely.
    QString video()
    {
        const QString path = host().file(QStringLiteral("person.mp4"));
        if (!QFileInfo::exists(path)) {
            testing::makeClip(path, 180, 320, 1, true);
        }
        return path;
    }
    // Writes the same 2048 filler bytes at each call, so calling it again just to compare the path
    // leaves the content as it was.
    QString voice()
    {
        const QString path = host().file(QStringLiteral("voice.mp3"));
        testing::writeFile(path, QByteArray(2048, 'v'));
        return path;
    }
    // Scripts both uploads and the download of the finished clip, which serves the local test
    // video. The job route is left to each test. A test that wants another answer for one of these
    // routes registers it again afterwards.
    void scriptUploads()
    {
        server().on("POST", "/api/v1/upload/video", FakeAnswer::json(Json{{"ok", true}, {"url", "/media/v.mp4"}}));
        server().on("POST", "/api/v1/upload/audio", FakeAnswer::json(Json{{"ok", true}, {"url", "/media/a.mp3"}}));
        server().on("GET", "/media/out.mp4", FakeAnswer::file(video(), "video/mp4"));
    }
    // Opens the screen on a record that already has a video, a voice and a speech, so that a click
    // on the start button passes validation. Returns null when the screen does not open or is
    // still restoring after 5 seconds, so callers check the result before using it.
    LipsyncScreen* openFilled(const QString& speech)
    {
        const QString id = TaskHistoryStore::newId(TaskModule::lipsync);
        // The language is ja, not the zh of a new screen, so a request carrying ja shows that the
        // restored value was used.
        writeRecord(host(), id, "lipsync",
                    Json{{"videoLocalPath", json::toStd(video())},
                         {"voiceLocalPath", json::toStd(voice())},
                         {"speech", json::toStd(speech)},
                         {"lang", "ja"}});
        auto* screen = host().openAt<LipsyncScreen>(QStringLiteral("/lipsync"), id);
        // QTRY_VERIFY cannot stand here because it leaves the function with a bare return, and
        // this one has to return a pointer.
        if (screen && !QTest::qWaitFor([screen] { return !screen->isRestoring(); }, 5000)) {
            return nullptr;
        }
        return screen;
    }

private Q_SLOTS:
    void init()
    {
        m_host = std::make_unique<ModuleTestHost>();
        // When this check fails, Qt Test skips the test function, so no test body runs against a
        // host that is not ready.
        QVERIFY(m_host->ready());
    }
    // Closes the page first and lets the event loop turn for 50 ms, so deferred deletions and
    // queued calls run while the host still exists; only then is the host destroyed. Some tests
    // have already closed the host themselves, so close() runs a second time for them.
    void cleanup()
    {
        m_host->close();
        QTest::qWait(50);
        m_host.reset();
    }

    void newScreenDefaults()
    {
        auto* screen = host().openAt<LipsyncScreen>(QStringLiteral("/lipsync"));
        QVERIFY(screen);
        // selected() gives the stored value, such as zh, while chip() finds a chip by the label on
        // it. Checking both ties each default to the label the user sees.
        QCOMPARE(screen->languageChips()->selected(), QStringLiteral("zh"));
        QCOMPARE(screen->syncChips()->selected(), QStringLiteral("cut_off"));
        QVERIFY(screen->languageChips()->chip(QStringLiteral("中文"))->isChecked());
        QVERIFY(screen->syncChips()->chip(QStringLiteral("裁切对齐（推荐）"))->isChecked());
        QVERIFY(uitest::hasText(screen, QStringLiteral("从素材视频库选择")));
        QVERIFY(uitest::hasText(screen, QStringLiteral("从语音库选择")));
        QVERIFY(!screen->resultRow()->isVisible());
        // A chip schedules a save.
        uitest::click(screen->syncChips()->chip(QStringLiteral("静音填充（不裁画面）")));
        QCOMPARE(screen->syncMode(), QStringLiteral("silence"));
        QVERIFY(screen->savePending());
    }

    void restore_data()
    {
        QTest::addColumn<Json>("payload");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("sync");
        // A record without a language restores as en, although a new screen starts at zh.
        QTest::newRow("no lang") << Json{{"speech", "x"}} << "en"
                                 << "cut_off";
        // The value cn in a record is read as zh, so the zh chip is the one selected.
        QTest::newRow("cn alias") << Json{{"lang", "cn"}} << "zh"
                                  << "cut_off";
        // An unknown sync mode falls back to cut_off without disturbing the language beside it,
        // which stays fr.
        QTest::newRow("unknown sync") << Json{{"lang", "fr"}, {"syncMode", "stretch"}} << "fr"
                                      << "cut_off";
        QTest::newRow("silence") << Json{{"lang", "es"}, {"syncMode", "silence"}} << "es"
                                 << "silence";
    }
    void restore()
    {
        QFETCH(Json, payload);
        QFETCH(QString, lang);
        QFETCH(QString, sync);
        const QString id = TaskHistoryStore::newId(TaskModule::lipsync);
        writeRecord(host(), id, "lipsync", payload, "对口型完成");
        auto* screen = host().openAt<LipsyncScreen>(QStringLiteral("/lipsync"), id);
        QTRY_VERIFY(!screen->isRestoring());
        // The screen's own value and the selected chip are compared separately, since a restore
        // has to set both.
        QCOMPARE(screen->lang(), lang);
        QCOMPARE(screen->languageChips()->selected(), lang);
        QCOMPARE(screen->syncChips()->selected(), sync);
        QCOMPARE(screen->status(), std::optional<QString>(QStringLiteral("对口型完成")));
        QVERIFY(screen->banner()->isVisible());
    }

    void summary_data()
    {
        QTest::addColumn<QString>("speech");
        QTest::addColumn<QString>("summary");  // "-" for none
        // The limit is 40 characters. At 41 the first 40 are kept and an ellipsis is added; at
        // exactly 40 the text stays whole. The row of 40 Chinese characters also shows that
        // characters are counted and not UTF-8 bytes, of which it has 120.
        QTest::newRow("41 characters") << QString(41, QLatin1Char('a')) << QString(40, QLatin1Char('a')) + "…";
        QTest::newRow("40 characters") << QString(40, QChar(0x597D)) << QString(40, QChar(0x597D));
        QTest::newRow("blank") << "   "
                               << "-";
        QTest::newRow("trimmed") << "  你好  "
                                 << "你好";
    }
    void summary()
    {
        QFETCH(QString, speech);
        QFETCH(QString, summary);
        // summaryOf() returns no value for a blank speech, and the dash stands in for that so one
        // string column can describe every row.
        const auto got = LipsyncScreen::summaryOf(speech);
        QCOMPARE(got.value_or(QStringLiteral("-")), summary);
    }

    // Each row lacks just one of the three inputs, so the message expected can only come from that
    // input. A speech of spaces counts as missing.
    void validation_data()
    {
        QTest::addColumn<bool>("withVideo");
        QTest::addColumn<bool>("withVoice");
        QTest::addColumn<QString>("speech");
        QTest::addColumn<QString>("message");
        QTest::newRow("no video") << false << true << "hi"
                                  << "请先选择要驱动口型的视频";
        QTest::newRow("no voice") << true << false << "hi"
                                  << "请先从语音库选择音色";
        QTest::newRow("speech of spaces") << true << true << "   "
                                          << "请填写口播文案";
    }
    void validation()
    {
        QFETCH(bool, withVideo);
        QFETCH(bool, withVoice);
        QFETCH(QString, speech);
        QFETCH(QString, message);
        const QString id = TaskHistoryStore::newId(TaskModule::lipsync);
        // An absent path is written as an explicit null, with its key still in the record.
        writeRecord(host(), id, "lipsync",
                    Json{{"videoLocalPath", withVideo ? Json(json::toStd(video())) : Json()},
                         {"voiceLocalPath", withVoice ? Json(json::toStd(voice())) : Json()},
                         {"speech", json::toStd(speech)}});
        // Read before the screen opens, so the comparison at the end covers the restore as well as
        // the refused click.
        const QByteArray before = testing::readFile(host().historyFile(id));
        auto* screen = host().openAt<LipsyncScreen>(QStringLiteral("/lipsync"), id);
        QTRY_VERIFY(!screen->isRestoring());
        uitest::click(uitest::button(screen, QStringLiteral("开始对口型")));
        QTRY_COMPARE(screen->errorText(), std::optional<QString>(message));
        QVERIFY(uitest::hasText(screen, message));
        QVERIFY(!screen->isBusy());
        // Validation comes before the first upload, so a refused start sends neither the video nor
        // a job.
        QCOMPARE(server().countOf("POST", "/api/v1/upload/video"), 0);
        QCOMPARE(server().countOf("POST", "/api/v1/ai/ugc/dub"), 0);
        // Gives a delayed or background write time to reach the disk; comparing at once could pass
        // before such a write happened.
        QTest::qWait(100);
        testing::settleBackgroundWork();
        QCOMPARE(testing::readFile(host().historyFile(id)), before);
    }

    // The job's first reply is already completed and carries the video address, so the run goes
    // straight to the download without a poll. The speech has spaces around it to tell apart the
    // three forms it takes: trimmed in the request, as typed in the record, trimmed again in the
    // summary.
    void completedAtOnce()
    {
        scriptUploads();
        server().on("POST", "/api/v1/ai/ugc/dub",
                    FakeAnswer::json(job("completed", Json{{"video_url", "/media/out.mp4"}})));
        auto* screen = openFilled(QStringLiteral("  大家好  "));
        QVERIFY(screen);
        QStringList statuses;
        // Replaces the audio answer from scriptUploads() with one that also notes the status on
        // screen when the upload arrives. It needs the screen pointer, so it is set after the
        // screen is open. The single entry expected later also shows that the voice is uploaded
        // once.
        server().onHandler("POST", "/api/v1/upload/audio", [&](const testing::RecordedRequest&) {
            statuses << screen->status().value_or(QString());
            return FakeAnswer::json(Json{{"ok", true}, {"url", "/media/a.mp3"}});
        });
        uitest::click(uitest::button(screen, QStringLiteral("开始对口型")));
        // Checked with no wait after the click: the screen has to be busy and its editor locked
        // before control returns, so a second start cannot slip in.
        QVERIFY(screen->isBusy());
        QVERIFY(!screen->speechField()->editor()->isEnabled());
        QVERIFY(uitest::button(screen, QStringLiteral("处理中…")));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 15000);
        QVERIFY2(!screen->errorText(), qPrintable(screen->errorText().value_or(QString())));
        QCOMPARE(statuses, QStringList({"上传音色…"}));
        QCOMPARE(server().countOf("GET", "/api/v1/ai/jobs/d1"), 0);
        const auto sent = server().requestsTo("POST", "/api/v1/ai/ugc/dub");
        // Stops the test before sent[0] is read from a list that might be empty.
        QCOMPARE(sent.size(), 1);
        const Json& body = *sent[0].json;
        QCOMPARE(json::textOr(body, "speech"), QStringLiteral("大家好"));
        QCOMPARE(json::textOr(body, "lang"), QStringLiteral("ja"));
        QCOMPARE(json::textOr(body, "voice_lang"), QStringLiteral("ja"));
        QCOMPARE(json::textOr(body, "sync_mode"), QStringLiteral("cut_off"));
        // The upload answers give paths without a host, so only the end of each address is
        // compared.
        QVERIFY(json::textOr(body, "video_url").endsWith(QStringLiteral("/media/v.mp4")));
        QVERIFY(json::textOr(body, "voice_url").endsWith(QStringLiteral("/media/a.mp3")));
        const QString file = screen->resultLocalPath().value_or(QString());
        // The draft id in the file name ties the downloaded result to its record.
        QVERIFY2(QFileInfo(file).fileName().startsWith(QStringLiteral("lipsync-") + screen->draftId()),
                 qPrintable(file));
        QVERIFY(QFileInfo(file).size() > 0);
        QCOMPARE(screen->banner()->statusText(), QStringLiteral("完成"));
        QVERIFY(screen->resultRow()->isVisible());
        QVERIFY(uitest::hasText(screen, QStringLiteral("生成结果")));
        const auto stored = storedFile(host().historyFile(screen->draftId()));
        QCOMPARE(json::textOr(*stored, "statusLine"), QStringLiteral("对口型完成"));
        // The record keeps the spaces the user typed, although the request and the summary drop
        // them.
        QCOMPARE(json::textOr(*stored, "speech"), QStringLiteral("  大家好  "));
        QCOMPARE(json::textOr(*stored, "summary"), QStringLiteral("大家好"));
        QCOMPARE(json::textOr(*stored, "resultLocalPath"), file);
        QVERIFY(json::textOr(*stored, "resultUrl").endsWith(QStringLiteral("/media/out.mp4")));
    }

    void waitsWithItsOwnProgress()
    {
        scriptUploads();
        server().on("POST", "/api/v1/ai/ugc/dub", FakeAnswer::json(job("queued")));
        auto* screen = openFilled(QStringLiteral("hello"));
        QVERIFY(screen);
        QStringList seen;
        const QList<Json> answers{job("queued"), job("running"),
                                  job("completed", Json{{"video_url", "/media/out.mp4"}})};
        server().onHandler("GET", "/api/v1/ai/jobs/d1", [&](const testing::RecordedRequest&) {
            // Runs when a poll arrives, before its answer is known, so each entry is the status
            // left by the previous answer: seen[1] follows the first reply, queued, and seen[2]
            // follows the second, running.
            seen << screen->status().value_or(QString());
            // The entry has just been added, so the first poll has size 1 and takes answer 0. A
            // poll past the end of the list would get the last answer, completed.
            return FakeAnswer::json(answers.value(seen.size() - 1, answers.last()));
        });
        uitest::click(uitest::button(screen, QStringLiteral("开始对口型")));
        QTRY_VERIFY(!screen->isBusy());
        QVERIFY2(!screen->errorText(), qPrintable(screen->errorText().value_or(QString())));
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen[1], QStringLiteral("排队中…"));
        QCOMPARE(seen[2], QStringLiteral("TTS + 对口型处理中…"));
        QCOMPARE(screen->status(), std::optional<QString>(QStringLiteral("完成")));
        QCOMPARE(screen->progress(), std::optional<double>(1.0));
    }

    // The wait's plan under the fake clock: a poll every 4 s up to 1200 s, the bar from
    // 0.25 up by 0.04 a poll, held at 0.9 once 0.65 is added, then "job_timeout".
    void waitPlanUnderTheClock()
    {
        scriptUploads();
        server().on("POST", "/api/v1/ai/ugc/dub", FakeAnswer::json(job("queued")));
        auto* screen = openFilled(QStringLiteral("hello"));
        QVERIFY(screen);
        QList<double> seen;
        server().onHandler("GET", "/api/v1/ai/jobs/d1", [&](const testing::RecordedRequest&) {
            // As in the test above, the value is read before this poll is answered. A bar with no
            // progress would be recorded as -1.
            seen << screen->progress().value_or(-1);
            return FakeAnswer::json(job("running"));
        });
        const qint64 start = host().clock().nowMs();
        uitest::click(uitest::button(screen, QStringLiteral("开始对口型")));
        // The delays pass on the fake clock, but the 300 requests are still exchanged with the
        // server in real time, hence the longer limit.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 60000);
        // The expected text is made by the same function that words failures for the user, so the
        // test pins the failure code and not the wording.
        QCOMPARE(screen->errorText().value_or(QString()), ApiErrors::friendly(Failure(QStringLiteral("job_timeout"))));
        // 1200 seconds at one poll every 4 seconds makes 300 delays, and 300 times 4000 ms is
        // 1,200,000 ms. The whole list is compared, so a delay of another length or an extra one
        // fails too.
        QCOMPARE(host().clock().delays(), QList<qint64>(300, 4000));
        QVERIFY(host().clock().nowMs() - start >= 1200 * 1000);
        QCOMPARE(seen.size(), 300);
        // seen[n] is what the n-th poll left on screen.
        QVERIFY(qAbs(seen[1] - 0.29) < 1e-9);
        // After 16 polls the bar is at 0.25 + 16 × 0.04 = 0.89. The 17th would add 0.68 in total,
        // which is over the 0.65 allowed, so the bar stops at 0.25 + 0.65 = 0.9.
        QVERIFY(qAbs(seen[16] - 0.89) < 1e-9);
        QVERIFY(qAbs(seen[17] - 0.9) < 1e-9);
        QVERIFY(qAbs(seen.last() - 0.9) < 1e-9);
        QVERIFY(*std::max_element(seen.begin(), seen.end()) <= 0.9 + 1e-9);
    }

    // Leaving the page while its job runs: the record holds the state at the close, and
    // nothing is downloaded, written or re-read after it.
    void closedMidRunKeepsTheStateAtClose()
    {
        scriptUploads();
        server().on("POST", "/api/v1/ai/ugc/dub", FakeAnswer::json(job("queued")));
        server().on("GET", "/api/v1/ai/jobs/d1", FakeAnswer::json(job("running")));
        // QPointer turns null by itself when the screen is deleted, which is how the test later
        // sees that the page is gone.
        QPointer<LipsyncScreen> screen = openFilled(QStringLiteral("hello"));
        QVERIFY(screen);
        // The path is taken now because the draft id cannot be asked for once the screen is
        // deleted.
        const QString file = host().historyFile(screen->draftId());
        uitest::click(uitest::button(screen, QStringLiteral("开始对口型")));
        // Two polls show that the run is inside its waiting loop when the page closes.
        QTRY_VERIFY(server().countOf("GET", "/api/v1/ai/jobs/d1") >= 2);
        // From here the job is done: a run that went on would download and save it.
        server().on("GET", "/api/v1/ai/jobs/d1",
                    FakeAnswer::json(job("completed", Json{{"video_url", "/media/out.mp4"}})));
        const qint64 closedAt = host().clock().nowMs();
        const int me = server().countOf("GET", "/api/v1/auth/me");
        host().close();
        QTRY_VERIFY(!screen);
        // The update time is compared with the fake clock's reading just before the close, so the
        // record written by openFilled() is not enough unless the close saves it again. A file
        // that cannot be read yet counts as an empty object and the wait goes on.
        QTRY_VERIFY(json::timeMember(storedFile(file).value_or(Json::object()), "updatedAt") >= closedAt);
        const int polls = server().countOf("GET", "/api/v1/ai/jobs/d1");
        // Waits until the polls counted so far have been answered, then lets the answers and
        // background work settle, so a run that went on would have had its chance to act.
        QVERIFY(server().waitForAnswersTo("GET", "/api/v1/ai/jobs/d1", polls));
        host().settleAnswers();
        testing::settleBackgroundWork();
        const QByteArray atClose = testing::readFile(file);
        // One more poll is tolerated, for a request that was already under way when the count was
        // taken.
        QVERIFY(server().countOf("GET", "/api/v1/ai/jobs/d1") <= polls + 1);
        QCOMPARE(server().countOf("GET", "/media/out.mp4"), 0);
        QCOMPARE(server().countOf("GET", "/api/v1/auth/me"), me);
        const auto stored = json::parse(atClose);
        QCOMPARE(json::textOr(*stored, "speech"), QStringLiteral("hello"));
        // The job was switched to completed before the close, so a result path here would mean the
        // run had carried on.
        QVERIFY((*stored)["resultLocalPath"].is_null());
    }

    // Three ways a job can end badly: the server's own error text is shown, a failure without text
    // gets a general message, and a completed job without a video address counts as a failure too.
    void failures_data()
    {
        QTest::addColumn<Json>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("failed with error") << job("failed", nullptr, "口型检测失败") << "口型检测失败";
        QTest::newRow("failed without error") << job("failed") << "对口型失败";
        QTest::newRow("no video address") << job("completed", Json{{"note", "x"}}) << "未返回视频";
    }
    void failures()
    {
        QFETCH(Json, answer);
        QFETCH(QString, message);
        scriptUploads();
        server().on("POST", "/api/v1/ai/ugc/dub", FakeAnswer::json(answer));
        auto* screen = openFilled(QStringLiteral("hello"));
        QVERIFY(screen);
        // Taken after the restore and before the run, so the comparison at the end shows that a
        // failed run leaves the record byte for byte as it was.
        const QByteArray before = testing::readFile(host().historyFile(screen->draftId()));
        uitest::click(uitest::button(screen, QStringLiteral("开始对口型")));
        QTRY_VERIFY(!screen->isBusy());
        QVERIFY(screen->errorText().has_value());
        QVERIFY2(screen->errorText()->contains(message), qPrintable(*screen->errorText()));
        QVERIFY(screen->stuckLine()->isVisible());
        // Status and progress are cleared on failure, which leaves the error and the line for
        // stuck jobs as what the user sees.
        QVERIFY(!screen->status() && !screen->progress());
        QTest::qWait(100);
        testing::settleBackgroundWork();
        QCOMPARE(testing::readFile(host().historyFile(screen->draftId())), before);
    }

    void failedUploadKeepsThePreviousResult()
    {
        scriptUploads();
        // Registered after scriptUploads() so that this answer is the one that counts for the
        // video route.
        server().on("POST", "/api/v1/upload/video", FakeAnswer::json(Json{{"ok", false}, {"error", "disk full"}}, 500));
        const QString earlier = host().file(QStringLiteral("earlier.mp4"));
        testing::writeFile(earlier, QByteArray(1024, 'e'));
        const QString id = TaskHistoryStore::newId(TaskModule::lipsync);
        writeRecord(host(), id, "lipsync",
                    Json{{"videoLocalPath", json::toStd(video())},
                         {"voiceLocalPath", json::toStd(voice())},
                         {"speech", "hi"},
                         {"resultLocalPath", json::toStd(earlier)}});
        auto* screen = host().openAt<LipsyncScreen>(QStringLiteral("/lipsync"), id);
        QTRY_VERIFY(!screen->isRestoring());
        uitest::click(uitest::button(screen, QStringLiteral("开始对口型")));
        QTRY_VERIFY(!screen->isBusy());
        // Only the start is compared, which leaves room for details after the general sentence.
        QVERIFY2(screen->errorText().value_or(QString()).startsWith(QStringLiteral("服务器处理失败，请稍后重试。")),
                 qPrintable(screen->errorText().value_or(QString())));
        // The failed upload ends the run before a job is created, and the result restored from the
        // record stays on screen.
        QCOMPARE(server().countOf("POST", "/api/v1/ai/ugc/dub"), 0);
        QCOMPARE(screen->resultLocalPath(), std::optional<QString>(earlier));
        QVERIFY(screen->resultRow()->isVisible());
    }

    void pickingAVoiceAloneAndClosingWritesNothing()
    {
        auto* screen = host().openAt<LipsyncScreen>(QStringLiteral("/lipsync"));
        const QString file = host().historyFile(screen->draftId());
        QVERIFY(videotest::pickLocalFile(host(), screen->voiceTile()->card(), voice()));
        QCOMPARE(screen->voiceLocalPath(), std::optional<QString>(voice()));
        QVERIFY(screen->voiceTile()->isFilled());
        QCOMPARE(screen->voiceTile()->shownName(), QStringLiteral("voice.mp3"));
        // A save is pending at this point, so the missing file at the end shows that neither this
        // save nor the close writes a draft holding only a voice.
        QVERIFY(screen->savePending());
        host().close();
        QTest::qWait(900);
        testing::settleBackgroundWork();
        QVERIFY(!QFile::exists(file));
    }

    // The autosave keeps what the close keeps: a voice alone writes no record when its
    // autosave runs; a video does, and clearing it again is written over that record.
    void aVoiceAloneIsNotAutosaved()
    {
        auto* screen = host().openAt<LipsyncScreen>(QStringLiteral("/lipsync"));
        const QString file = host().historyFile(screen->draftId());
        QVERIFY(videotest::pickLocalFile(host(), screen->voiceTile()->card(), voice()));
        QVERIFY(screen->savePending());
        // The pending flag drops when the autosave has had its turn. Background work is settled
        // next, so the missing file is not just a write that is still on its way.
        QTRY_VERIFY(!screen->savePending());
        testing::settleBackgroundWork();
        QVERIFY(!QFile::exists(file));
        QVERIFY(videotest::pickLocalFile(host(), screen->videoTile()->card(), video()));
        // The existence check comes first because storedFile() is dereferenced right after it, and
        // the file appears only once the autosave has run.
        QTRY_VERIFY(QFile::exists(file) && !(*storedFile(file))["videoLocalPath"].is_null());
        uitest::click(screen->videoTile()->clearBadge());
        QTRY_VERIFY((*storedFile(file))["videoLocalPath"].is_null());
        // The voice was picked before any record existed, yet it is in the file now: once a draft
        // is worth saving, the whole of it is written.
        QCOMPARE(json::textOr(*storedFile(file), "voiceLocalPath"), voice());
    }

    // Empty, a tile is light with a teal icon; a video darkens it under a white icon, a
    // voice tints it; cleared, it is light again.
    void tileLookFollowsWhatItHolds_data()
    {
        QTest::addColumn<bool>("isVideo");
        QTest::addColumn<QColor>("filled");
        QTest::addColumn<QColor>("filledIcon");
        QTest::newRow("video") << true << QColor(0x11, 0x18, 0x27) << QColor(Qt::white);
        // The voice colours come from the theme, so this row follows a change of theme, while the
        // video row's dark background is a fixed colour.
        QTest::newRow("voice") << false << CorvantaTheme::primaryContainer() << CorvantaTheme::primary();
    }
    void tileLookFollowsWhatItHolds()
    {
        QFETCH(bool, isVideo);
        QFETCH(QColor, filled);
        QFETCH(QColor, filledIcon);
        auto* screen = host().openAt<LipsyncScreen>(QStringLiteral("/lipsync"));
        LipsyncMediaTile* tile = isVideo ? screen->videoTile() : screen->voiceTile();
        const QColor empty(0xF8, 0xFA, 0xFC);
        // The card is grabbed only once it is visible, so that its colours are read from a page
        // that is being shown.
        QTRY_VERIFY(tile->card()->isVisible());
        QCOMPARE(cardBackground(tile), empty);
        QCOMPARE(iconColour(tile), CorvantaTheme::primary());
        QVERIFY(videotest::pickLocalFile(host(), tile->card(), isVideo ? video() : voice()));
        QVERIFY(tile->isFilled());
        QCOMPARE(cardBackground(tile), filled);
        QCOMPARE(iconColour(tile), filledIcon);
        uitest::click(tile->clearBadge());
        QVERIFY(!tile->isFilled());
        QCOMPARE(cardBackground(tile), empty);
        QCOMPARE(iconColour(tile), CorvantaTheme::primary());
    }

    void pickingAVideoThenClearingIt()
    {
        auto* screen = host().openAt<LipsyncScreen>(QStringLiteral("/lipsync"));
        QVERIFY(videotest::pickLocalFile(host(), screen->videoTile()->card(), video()));
        QVERIFY(screen->videoTile()->isFilled());
        QVERIFY(screen->videoTile()->previewBadge()->isVisible());
        uitest::click(screen->videoTile()->clearBadge());
        // Clearing has to remove the path itself as well as the tile's filled look, because the
        // path is what the record stores.
        QVERIFY(!screen->videoLocalPath());
        QVERIFY(!screen->videoTile()->isFilled());
        // The text is typed after the video is gone, so the record waited for is that of a draft
        // with a speech and no video.
        typeInto(screen->speechField(), QStringLiteral("hi"));
        const QString file = host().historyFile(screen->draftId());
        QTRY_VERIFY(QFile::exists(file));
        QVERIFY((*storedFile(file))["videoLocalPath"].is_null());
    }
};

// Supplies main() with an application object and runs the private slots as tests. The moc output
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestLipsyncScreen)
#include "test_lipsync_screen.moc"
