// The module screen pattern on the text-to-image and image-to-image screens, driven as a
// user would against the fake cloud server and the fake clock.

#include "features/img2img/img2img_screen.h"
#include "features/txt2img/txt2img_screen.h"
#include "models/gen_result.h"
#include "services/task_history_store.h"
#include "utils/api_errors.h"
#include "core/failures.h"
#include "core/pending_writes.h"
#include "module_test_host.h"
#include "support/background_work.h"
#include "support/held_read.h"
#include "widgets/module_screen/add_tile.h"
#include "widgets/module_screen/choice_chips.h"
#include "widgets/module_screen/module_draft.h"
#include "widgets/module_screen/module_job_wait.h"
#include "widgets/module_screen/module_time_format.h"
#include "widgets/module_screen/prompt_field.h"
#include "widgets/module_screen/result_card.h"
#include "widgets/module_screen/thumb_tile.h"
#include <QToolButton>
#include "widgets/library_picker_dialog.h"
#include "widgets/notice_overlay.h"
#include "widgets/overlay_dialog.h"
#include "widgets/stuck_job_actions.h"
#include "../ui/ui_helpers.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QPointer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using modtest::FakeAnswer;
using modtest::ModuleTestHost;

namespace {

// The job id is fixed at "j1", so the handlers that answer the polls sit at "/api/v1/ai/jobs/j1".
// A status such as "queued" sends the run on to polling; a test that changes the id here has to
// change those addresses too.
Json submitAnswer(const char* status) { return Json{{"ok", true}, {"job", {{"id", "j1"}, {"status", status}}}}; }

// Builds the server's view of job "j1" for a poll. `result` and `error` get a key only when given,
// so jobAnswer("failed") has no "error" member at all, which is what the "failed without text" row
// needs. The same shape also serves as a submit answer when the job is finished at once, as in
// noAddressGivesTheNote.
Json jobAnswer(const char* status, Json result = nullptr, const char* error = nullptr)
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

// Gives nothing when the file cannot be opened, so a QTRY_ check can call it again and again until
// a background save has made the file. Callers that look into the record before it surely exists
// use value_or with an empty object instead of dereferencing.
std::optional<Json> storedFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return json::parse(file.readAll());
}

// Writes a task straight to its history file, past the store, so a test decides the exact bytes a
// restore will meet. The base fields have values that are easy to recognise afterwards: createdAt
// 1, updatedAt 2 and the title "旧标题", which later checks use to see whether a save kept them.
void writeRecord(ModuleTestHost& host, const QString& id, const char* module, Json payload,
                 const char* statusLine = nullptr)
{
    // Without a status text the member is still written, as JSON null. The record then has the key
    // but no status to restore.
    Json record{{"id", json::toStd(id)}, {"module", module},  {"createdAt", 1},
                {"updatedAt", 2},        {"title", "旧标题"}, {"statusLine", statusLine ? Json(statusLine) : Json()},
                {"summary", nullptr},    {"pinnedAt", 0}};
    // The payload is laid over the base fields, so a payload key of the same name replaces the
    // base value. Keys such as "prompt", "results" and "imagePaths" become members of the record
    // itself, not of a nested object.
    for (auto& [key, value] : payload.items()) {
        record[key] = value;
    }
    testing::writeFile(host.historyFile(id), json::dumpPretty(record));
}

// Types as a keyboard would, one key event per character (Chinese included).
void typeInto(PromptField* field, const QString& text)
{
    // The text goes behind what the field already holds. On a new task that is the default prompt,
    // which is why typingBurstSavesOnce checks the end of the stored prompt and not the whole of
    // it.
    field->editor()->setFocus();
    field->editor()->moveCursor(QTextCursor::End);
    // The loop runs over UTF-16 code units, and the text of the event carries the character while
    // the key itself stays Key_unknown. The characters used here fit in one unit; one outside that
    // range would arrive as two events.
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, field->editor(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Replaces the whole prompt by select, delete and typing, so the field passes through the empty
// state on its way. Tests that need an exact prompt use this; typeInto alone would append to the
// default one.
void setPrompt(PromptField* field, const QString& text)
{
    field->editor()->selectAll();
    QTest::keyClick(field->editor(), Qt::Key_Delete);
    typeInto(field, text);
}

// Hidden cards are passed over, and null means that no card is shown yet. Cards appear some turns
// of the event loop after the results change, so callers first wait with
// QTRY_VERIFY(firstCard(screen)) and only then use the pointer.
ResultCard* firstCard(QWidget* screen)
{
    const auto cards = screen->findChildren<ResultCard*>();
    for (ResultCard* card : cards) {
        if (card->isVisible()) {
            return card;
        }
    }
    return nullptr;
}

}  // namespace

// QTest runs the private slots as tests, with init before and cleanup after each of them and each
// data row; a slot ending in "_data" fills the table for the slot of the same name. The helpers in
// the plain private part above are not slots, so they are not run as tests.
class TestModules : public QObject {
    Q_OBJECT

    std::unique_ptr<ModuleTestHost> m_host;
    // Usable only between init and cleanup, since m_host is empty outside of them. The same holds
    // for server().
    ModuleTestHost& host() { return *m_host; }
    testing::FakeCloudServer& server() { return m_host->server(); }

    // A new text-to-image task, or an image-to-image task with one reference restored.
    ImageGenScreen* openImageScreen(const QString& route)
    {
        // An image-to-image run stops at its validation when no reference is chosen. That is why
        // this route first writes a record with one real image and opens the task from it, while
        // text-to-image can start from an empty new task.
        if (route == "txt2img") {
            return host().open<Txt2ImgScreen>();
        }
        const QString id = TaskHistoryStore::newId(TaskModule::img2img);
        writeRecord(host(), id, "img2img", Json{{"imagePaths", json::fromStringList({host().makePng("ref.png")})}});
        auto* screen = host().open<Img2ImgScreen>(id);
        // The reference is there only once the restore has ended, so a caller that clicked earlier
        // would meet a screen without it. QVERIFY returns without a value and cannot be used in
        // this function, so failure is told by null and the callers check it.
        if (!screen || !QTest::qWaitFor([screen] { return !screen->isRestoring(); }, 5000)) {
            return nullptr;
        }
        return screen;
    }

    // Scripts one whole job: the submit answers "queued", the first poll "running" and the second
    // "completed" with a picture at a relative address. Uploads are not scripted, so
    // image-to-image tests add their own upload answer. A test may call server().on afterwards to
    // replace one step, as closeMidRunKeepsTheStateAtClose does with the poll.
    void scriptImageJob(const QString& png)
    {
        server().on("POST", "/api/v1/ai/txt2img", FakeAnswer::json(submitAnswer("queued")));
        server().on("POST", "/api/v1/ai/img2img", FakeAnswer::json(submitAnswer("queued")));
        server().onSequence("GET", "/api/v1/ai/jobs/j1",
                            {FakeAnswer::json(jobAnswer("running")),
                             FakeAnswer::json(jobAnswer("completed", Json{{"image_url", "/media/out.png"}}))});
        host().serveImage("/media/out.png", png);
    }

    // The module pages that restore a stored task, by route and module.
    static void moduleRouteRows()
    {
        // The module travels through the table as an int and is cast back with TaskModule(module)
        // in the test. Route and module are separate columns because they do not follow from each
        // other: "/merge" belongs to videoMerge and "/img2video-seedance" to img2videoSeedance.
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("module");
        QTest::newRow("txt2img") << "/txt2img" << int(TaskModule::txt2img);
        QTest::newRow("img2img") << "/img2img" << int(TaskModule::img2img);
        QTest::newRow("tryon") << "/tryon" << int(TaskModule::tryon);
        QTest::newRow("recognize") << "/recognize" << int(TaskModule::recognize);
        QTest::newRow("lipsync") << "/lipsync" << int(TaskModule::lipsync);
        QTest::newRow("merge") << "/merge" << int(TaskModule::videoMerge);
        QTest::newRow("img2video") << "/img2video" << int(TaskModule::img2video);
        QTest::newRow("seedance") << "/img2video-seedance" << int(TaskModule::img2videoSeedance);
    }
    // A stored task of `kind` with something every module page takes from it; gives its id.
    QString storeRecordOfEveryScreen(TaskModule kind)
    {
        // The id is made for the module under test, so it carries that module's prefix, and the
        // picture is a real file. One record holds prompt, picture list, single picture and speech
        // together, so the same test body can run over the whole route table without a record per
        // page.
        const QString id = TaskHistoryStore::newId(kind);
        const QString ref = host().makePng("kept.png");
        // The byte array from toUtf8() lives until the end of this statement, which covers the
        // whole call that uses its characters. Keeping the pointer in a variable of its own before
        // the call would leave it dangling.
        writeRecord(host(), id, TaskModuleX::name(kind).toUtf8().constData(),
                    Json{{"prompt", "用户的描述"},
                         {"imagePaths", json::fromStringList({ref})},
                         {"imageLocalPath", json::toStd(ref)},
                         {"speech", "用户的口播"}});
        return id;
    }

    // A stored text-to-image task whose one result is known by its address only (served at
    // "/media/later.png"); gives the address.
    QString storeResultKnownByItsAddress(const QString& id)
    {
        // The address stands both in the record itself and in its result "r1", while no local path
        // is known in either place. A preview therefore has to download, and the tests can then
        // check that the path arrives in both places. The caller scripts the answer for the
        // address.
        const QString url = server().url() + QStringLiteral("/media/later.png");
        writeRecord(
            host(), id, "txt2img",
            Json{{"prompt", "旧的描述"},
                 {"imageUrl", json::toStd(url)},
                 {"localPath", nullptr},
                 {"results", Json::array({Json{{"id", "r1"}, {"createdAt", 5}, {"imageUrl", json::toStd(url)}}})}});
        return url;
    }
    // The local path of the first result stored in `file`, "" when none.
    static QString firstResultPath(const QString& file)
    {
        // Each step is guarded, so a missing file, a missing or empty "results" and an entry that
        // is no object give "" instead of a crash. That lets QTRY_ checks call it while the record
        // is still being written.
        const Json record = storedFile(file).value_or(Json::object());
        const Json* results = json::member(record, "results");
        return results && results->is_array() && !results->empty() && (*results)[0].is_object()
                   ? json::textOr((*results)[0], "localPath")
                   : QString();
    }

private Q_SLOTS:
    void init()
    {
        // Each test function and each data row gets its own host, so the history files, the
        // scripted answers, the counted requests and the clock of one test do not reach the next.
        m_host = std::make_unique<ModuleTestHost>();
        QVERIFY(m_host->ready());
    }
    void cleanup()
    {
        // The order matters: the page is closed while the host still exists, the short wait lets
        // the event loop run what the close started, such as its save and the deferred deletion,
        // and only then does the host go. QTest calls this after a failed test too.
        m_host->close();
        QTest::qWait(50);
        m_host.reset();
    }

    // ---- the pattern's parts ----

    void waitProgressTable()
    {
        // Progress grows from 0.25 by 0.04 per poll and stops at 0.88. Poll 1 gives 0.29, poll 2
        // gives 0.33 and poll 15 gives 0.25 + 0.60 = 0.85; poll 16 would reach 0.89 and is held at
        // 0.88, as is poll 400. The rest of the bar is left for what follows the wait.
        const auto plan = ModuleJobWait::imagePlan();
        QCOMPARE(ModuleJobWait::progressAt(plan, 1), 0.29);
        QVERIFY(qAbs(ModuleJobWait::progressAt(plan, 2) - 0.33) < 1e-9);
        QVERIFY(qAbs(ModuleJobWait::progressAt(plan, 15) - 0.85) < 1e-9);
        QCOMPARE(ModuleJobWait::progressAt(plan, 16), 0.88);
        QCOMPARE(ModuleJobWait::progressAt(plan, 400), 0.88);
    }

    // A time of 0 stands for "no time" and gives an empty text, not the start of 1970. The date is
    // built in local time, so the expected "03-04 05:06" does not depend on the zone the machine
    // is set to.
    void timeTexts()
    {
        QCOMPARE(ModuleTimeFormat::time(0), QString());
        const qint64 ms = QDateTime(QDate(2026, 3, 4), QTime(5, 6)).toMSecsSinceEpoch();
        QCOMPARE(ModuleTimeFormat::time(ms), QStringLiteral("03-04 05:06"));
        // The clock is moved by the difference between the wanted moment and its present one, so
        // it stands exactly on `ms` when shortNow reads it.
        host().clock().advance(ms - host().clock().nowMs());
        QCOMPARE(ModuleTimeFormat::shortNow(), QStringLiteral("03-04 05:06"));
    }

    void resultJson()
    {
        // The id holds the creation time given to it, here 1234, followed by a part that the test
        // leaves open. Only the prefix is compared for that reason.
        GenResult result;
        result.id = GenResult::newId(1234);
        QVERIFY(result.id.startsWith(QStringLiteral("r-1234-")));
        result.createdAt = 9;
        result.imageUrl = QStringLiteral("http://x/a.png");
        const Json stored = result.toJson();
        // The names are compared in their stored order, not as a set. Members that were not set
        // still have a key: `localPath` was left out above and is stored as null, so the written
        // form has the same eight keys whether or not the values are known.
        QStringList keys;
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            keys << QString::fromStdString(it.key());
        }
        QCOMPARE(keys, QStringList({"id", "createdAt", "aspectRatio", "resolution", "imageUrl", "localPath", "note",
                                    "prompt"}));
        QVERIFY(stored["localPath"].is_null());
        // Reading is lenient about some values: the number 7 becomes the id "7", 12.9 is cut to
        // 12, and the missing ratio and resolution become "9:16" and "1K". It is strict about
        // createdAt as a string: "12" is not converted but throws, so a restore that reads such a
        // result has to expect TypeFailure.
        const GenResult lenient = GenResult::fromJson(Json{{"id", 7}, {"createdAt", 12.9}});
        QCOMPARE(lenient.id, QStringLiteral("7"));
        QCOMPARE(lenient.createdAt, 12);
        QCOMPARE(lenient.aspectRatio, QStringLiteral("9:16"));
        QCOMPARE(lenient.resolution, QStringLiteral("1K"));
        QVERIFY(!lenient.imageUrl);
        QVERIFY_THROWS_EXCEPTION(TypeFailure, GenResult::fromJson(Json{{"createdAt", "12"}}));
    }

    // ---- the run ----

    void txt2imgMainPath()
    {
        // Follows one run from the chips to the stored record. The prompt is typed with outer
        // spaces on purpose: the request, the result and the summary carry it trimmed, while the
        // record's "prompt" keeps the spaces, so that a reopened task shows what was typed.
        const QString png = host().makePng("out.png");
        scriptImageJob(png);
        auto* screen = host().open<Txt2ImgScreen>();
        // findChild gives the first row of chips, which holds the aspect ratios. The label "自动" is
        // what the user sees; the request and the card use the value "auto" for it.
        uitest::click(screen->findChild<ChoiceChips*>()->chip(QStringLiteral("自动")));
        setPrompt(screen->promptField(), QStringLiteral("  一只猫  "));
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        // The click sets the busy state before it returns, as runSavesAtItsStart checks, so this
        // waits for the end of the run and cannot pass before the run has begun.
        QTRY_VERIFY(!screen->isBusy());
        QVERIFY2(!screen->errorText(), qPrintable(screen->errorText().value_or(QString())));
        const auto sent = server().requestsTo("POST", "/api/v1/ai/txt2img");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(json::textOr(*sent[0].json, "prompt"), QStringLiteral("一只猫"));
        QCOMPARE(json::textOr(*sent[0].json, "aspect_ratio"), QStringLiteral("auto"));
        QCOMPARE(json::textOr(*sent[0].json, "resolution"), QStringLiteral("1K"));
        QCOMPARE(screen->results().size(), 1);
        const GenResult& result = screen->results().first();
        QCOMPARE(result.prompt, QStringLiteral("一只猫"));
        QVERIFY(result.localPath->contains(QStringLiteral("/output/txt2img-")));
        QVERIFY(QFile::exists(*result.localPath));
        QCOMPARE(*screen->status(), QStringLiteral("完成（已保存到本地与历史）"));
        QVERIFY(uitest::hasText(screen, QStringLiteral("生成结果（1）")));
        // A card laid out in the last turn is shown in the next one.
        QTRY_VERIFY(uitest::hasText(screen, QStringLiteral("auto · 1K")));
        // The banner stays still after a finished run. A status that does not say the run is
        // finished makes the bar move even while the screen is idle, as
        // closeMidRunKeepsTheStateAtClose shows after a reopening.
        QVERIFY(!screen->banner()->barMoving());
        // The record: payload as typed, summary trimmed, the user re-read.
        const auto stored = storedFile(host().historyFile(screen->draftId()));
        QVERIFY(stored);
        QCOMPARE(json::textOr(*stored, "module"), QStringLiteral("txt2img"));
        QVERIFY(json::textOr(*stored, "title").startsWith(QStringLiteral("文生图 ")));
        QCOMPARE(json::textOr(*stored, "statusLine"), QStringLiteral("完成（已保存到本地与历史）"));
        QCOMPARE(json::textOr(*stored, "summary"), QStringLiteral("一只猫"));
        QCOMPARE(json::textOr(*stored, "prompt"), QStringLiteral("  一只猫  "));
        QCOMPARE(json::textOr(*stored, "localPath"), *result.localPath);
        QCOMPARE((*stored)["results"].size(), size_t(1));
        QVERIFY(server().countOf("GET", "/api/v1/auth/me") >= 2);
    }

    // Looks at the screen from inside the poll handler, so entry n of both lists is the state just
    // before poll n + 1 is answered. The first entry thus shows what the submit left behind, 0.25
    // and "生成中，请稍候…", and "排队中…" can appear from the second on.
    void waitShowsQueuedAndCapsProgress()
    {
        const QString png = host().makePng("out.png");
        scriptImageJob(png);
        auto* screen = host().open<Txt2ImgScreen>();
        QList<double> seen;
        QStringList statuses;
        int polls = 0;
        server().onHandler("GET", "/api/v1/ai/jobs/j1", [&](const testing::RecordedRequest&) {
            // The value -1 marks a poll that met no progress at all, which keeps it apart from a
            // real 0.
            seen << screen->progress().value_or(-1);
            statuses << screen->status().value_or(QString());
            // The counter is raised before it is compared, so polls 1 to 19 answer "queued" and
            // poll 20 "completed". That gives 20 entries, enough to go past the cap: seen[16] is
            // poll step 16 of the table in waitProgressTable, and seen[19] shows that the value
            // stays there.
            return FakeAnswer::json(++polls < 20 ? jobAnswer("queued")
                                                 : jobAnswer("completed", Json{{"image_url", "/media/out.png"}}));
        });
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        QTRY_VERIFY(!screen->isBusy());
        QCOMPARE(seen.size(), 20);
        QCOMPARE(seen[0], 0.25);
        QCOMPARE(statuses[0], QStringLiteral("生成中，请稍候…"));
        QCOMPARE(seen[1], 0.29);
        QVERIFY(qAbs(seen[2] - 0.33) < 1e-9);
        QCOMPARE(seen[16], 0.88);
        QCOMPARE(seen[19], 0.88);
        QCOMPARE(statuses[1], QStringLiteral("排队中…"));
        // The polls came every 4 s of the clock.
        QCOMPARE(host().clock().delays().count(4000), 19);
    }

    // The job stays "running" for good, so the run has to give up by itself. It may do so only
    // after 2400 s of the fake clock; with a poll every 4 s that is about 600 real requests, so
    // the real-time limit is raised to 60 s from the usual 5 s.
    void timeoutSavesWithoutStatus()
    {
        server().on("POST", "/api/v1/ai/txt2img", FakeAnswer::json(submitAnswer("running")));
        server().on("GET", "/api/v1/ai/jobs/j1", FakeAnswer::json(jobAnswer("running")));
        auto* screen = host().open<Txt2ImgScreen>();
        const qint64 start = host().clock().nowMs();
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 60000);
        QVERIFY(host().clock().nowMs() - start >= 2400 * 1000);
        QCOMPARE(*screen->errorText(), ApiErrors::friendly(Failure(QStringLiteral("job_timeout"))));
        // After a timeout the screen has an error and no status, so the banner is hidden and the
        // stuck-job actions with their cancel button are offered. The record mirrors this: a null
        // status line and no results.
        QVERIFY(!screen->status());
        QVERIFY(!screen->banner()->isVisible());
        auto* stuck = screen->findChild<StuckJobActions*>();
        QVERIFY(stuck->isVisible() && stuck->cancelButton()->isVisible());
        QTRY_VERIFY(storedFile(host().historyFile(screen->draftId())));
        const auto stored = storedFile(host().historyFile(screen->draftId()));
        QVERIFY((*stored)["statusLine"].is_null());
        QCOMPARE((*stored)["results"].size(), size_t(0));
    }

    // The job is kept as ready JSON bytes, which QByteArray copies, so the string made by dump()
    // may end with the statement. The expected column holds the raw failure and not the shown
    // line; the test passes it through ApiErrors::friendly, so the rows stay right when the
    // friendly wording changes.
    void failures_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QByteArray>("job");
        QTest::addColumn<QString>("expected");  // the failure given to friendly
        QTest::newRow("failed with text")
            << "txt2img" << QByteArray(jobAnswer("failed", nullptr, "上游繁忙").dump().c_str()) << "上游繁忙";
        QTest::newRow("failed without text")
            << "txt2img" << QByteArray(jobAnswer("failed").dump().c_str()) << "生成失败";
        QTest::newRow("img2img failed") << "img2img" << QByteArray(jobAnswer("failed").dump().c_str()) << "生成失败";
    }
    // One body serves both routes. Image-to-image must first restore a reference and have its
    // upload answered, since otherwise the run would end before it reached the failing job.
    void failures()
    {
        QFETCH(QString, route);
        QFETCH(QByteArray, job);
        QFETCH(QString, expected);
        server().on("POST", "/api/v1/ai/" + route, FakeAnswer::json(submitAnswer("queued")));
        server().on("GET", "/api/v1/ai/jobs/j1", FakeAnswer::text(job, 200, "application/json"));
        server().on("POST", "/api/v1/upload/image", FakeAnswer::json(Json{{"ok", true}, {"url", "/media/up.png"}}));
        ImageGenScreen* screen = nullptr;
        QString id;
        if (route == "txt2img") {
            screen = host().open<Txt2ImgScreen>();
        } else {
            id = TaskHistoryStore::newId(TaskModule::img2img);
            writeRecord(host(), id, "img2img", Json{{"imagePaths", json::fromStringList({host().makePng("ref.png")})}});
            screen = host().open<Img2ImgScreen>(id);
            QTRY_VERIFY(!screen->isRestoring());
        }
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        QTRY_VERIFY(!screen->isBusy());
        QCOMPARE(*screen->errorText(), ApiErrors::friendly(Failure(expected)));
        QVERIFY(uitest::hasText(screen, *screen->errorText()));
        // A failed run leaves no progress value behind, so the screen does not go on showing a
        // half-filled bar beside its error.
        QVERIFY(!screen->progress());
        QTRY_VERIFY(storedFile(host().historyFile(screen->draftId())));
        const auto stored = storedFile(host().historyFile(screen->draftId()));
        // The two screens differ in what they store after a failed job: text-to-image writes a
        // null status line, image-to-image writes "完成". Code shared by both has to keep that
        // difference.
        if (route == "txt2img") {
            QVERIFY((*stored)["statusLine"].is_null());
        } else {
            QCOMPARE(json::textOr(*stored, "statusLine"), QStringLiteral("完成"));
        }
    }

    void badInput_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("shown");  // a part of the error line
        QTest::newRow("server down") << "txt2img"
                                     << "down"
                                     << "无法连接服务器";
        QTest::newRow("answer of the wrong shape") << "txt2img"
                                                   << "shape"
                                                   << "";
        QTest::newRow("poll of the wrong shape") << "txt2img"
                                                 << "pollshape"
                                                 << "";
        QTest::newRow("missing reference file") << "img2img"
                                                << "missing"
                                                << "文件不存在";
    }
    // Each row breaks the run at another place: the submit loses its connection, the submit
    // answers with an array where an object is needed, the poll answers without a "job", or the
    // reference file is gone. In each case the run must end with an error line and leave the
    // screen idle.
    void badInput()
    {
        QFETCH(QString, route);
        QFETCH(QString, fault);
        QFETCH(QString, shown);
        if (fault == "down") {
            server().on("POST", "/api/v1/ai/txt2img", FakeAnswer::dropsConnection());
        } else if (fault == "shape") {
            server().on("POST", "/api/v1/ai/txt2img", FakeAnswer::text("[1, 2]", 200, "application/json"));
        } else if (fault == "pollshape") {
            server().on("POST", "/api/v1/ai/txt2img", FakeAnswer::json(submitAnswer("queued")));
            server().on("GET", "/api/v1/ai/jobs/j1", FakeAnswer::json(Json{{"ok", true}}));
        }
        ImageGenScreen* screen = nullptr;
        if (route == "txt2img") {
            screen = host().open<Txt2ImgScreen>();
        } else {
            const QString id = TaskHistoryStore::newId(TaskModule::img2img);
            // The path lies in the data folder but no file is made there. The restore takes it
            // over all the same; the absence comes out only when the run wants to read the file,
            // as "文件不存在".
            writeRecord(host(), id, "img2img",
                        Json{{"imagePaths", json::fromStringList({host().dataRoot() + "/gone.png"})}});
            screen = host().open<Img2ImgScreen>(id);
            QTRY_VERIFY(!screen->isRestoring());
        }
        // Typed before the run starts, so that the checks at the end can tell whether the failure
        // touched the field or the stored prompt.
        const QString typed = QStringLiteral("保留的描述");
        setPrompt(screen->promptField(), typed);
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 20000);
        QVERIFY(screen->errorText() && !screen->errorText()->isEmpty());
        QVERIFY2(screen->errorText()->contains(shown), qPrintable(*screen->errorText()));
        QVERIFY(uitest::hasText(screen, *screen->errorText()));
        // Nothing typed is lost, and the record keeps it.
        QCOMPARE(screen->promptField()->text(), typed);
        QTRY_VERIFY(storedFile(host().historyFile(screen->draftId())));
        QCOMPARE(json::textOr(*storedFile(host().historyFile(screen->draftId())), "prompt"), typed);
    }

    // The middle row breaks two rules at once, with no reference and a blank prompt, and expects
    // the message about the reference. It thereby fixes the order of the checks: references first,
    // prompt second.
    void validation_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("withReference");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("message");
        QTest::newRow("txt2img blank") << "txt2img" << false << "   "
                                       << "请填写画面描述";
        QTest::newRow("img2img no reference, blank") << "img2img" << false << "  "
                                                     << "请至少选择 1 张参考图";
        QTest::newRow("img2img reference, blank") << "img2img" << true << " "
                                                  << "请填写画面描述";
    }
    // The message is compared right after the click without waiting, so the check has to happen
    // within the click itself, before anything is sent.
    void validation()
    {
        QFETCH(QString, route);
        QFETCH(bool, withReference);
        QFETCH(QString, prompt);
        QFETCH(QString, message);
        ImageGenScreen* screen = nullptr;
        if (route == "txt2img") {
            screen = host().open<Txt2ImgScreen>();
        } else if (withReference) {
            const QString id = TaskHistoryStore::newId(TaskModule::img2img);
            writeRecord(host(), id, "img2img", Json{{"imagePaths", json::fromStringList({host().makePng("ref.png")})}});
            screen = host().open<Img2ImgScreen>(id);
            QTRY_VERIFY(!screen->isRestoring());
        } else {
            screen = host().open<Img2ImgScreen>();
        }
        setPrompt(screen->promptField(), prompt);
        // Drops what opening and restoring have sent, so the count at the end covers only what the
        // click caused.
        server().clearRequests();
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        QCOMPARE(screen->errorText().value_or(QString()), message);
        QVERIFY(uitest::hasText(screen, message));
        QVERIFY(!screen->isBusy());
        // A request sent by mistake would need a moment to reach the server. Without this wait the
        // count of 0 could be read too early and prove nothing.
        host().settleAnswers();
        QCOMPARE(server().countOf("POST", "/api/v1/ai/" + route), 0);
    }

    // The addresses handed out are numbered by arrival, "/media/up1.png" to "/media/up3.png". When
    // the third entry of "image_urls" ends with up3.png, the uploads ran one after the other and
    // their answers kept the order of the references.
    void img2imgUploadsInOrder()
    {
        const QString png = host().makePng("out.png");
        scriptImageJob(png);
        const QStringList refs{host().makePng("a.png"), host().makePng("b.png"), host().makePng("c.png")};
        const QString id = TaskHistoryStore::newId(TaskModule::img2img);
        writeRecord(host(), id, "img2img", Json{{"imagePaths", json::fromStringList(refs)}});
        auto* screen = host().open<Img2ImgScreen>(id);
        QTRY_VERIFY(!screen->isRestoring());
        QCOMPARE(screen->imagePaths(), refs);
        QStringList statuses;
        QList<double> progress;
        int uploads = 0;
        // Status and progress are read while an upload waits for its answer, which is the only
        // moment these steps can be seen from outside. With three references the values are 0.10,
        // 0.15 and 0.20, so they stay below the 0.25 that a poll first meets.
        server().onHandler("POST", "/api/v1/upload/image", [&](const testing::RecordedRequest&) {
            statuses << screen->status().value_or(QString());
            progress << screen->progress().value_or(-1);
            ++uploads;
            return FakeAnswer::json(
                Json{{"ok", true}, {"url", json::toStd(QStringLiteral("/media/up%1.png").arg(uploads))}});
        });
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        QTRY_VERIFY(!screen->isBusy());
        QVERIFY2(!screen->errorText(), qPrintable(screen->errorText().value_or(QString())));
        QCOMPARE(statuses, QStringList({"上传图片 1/3…", "上传图片 2/3…", "上传图片 3/3…"}));
        QVERIFY(qAbs(progress[0] - 0.10) < 1e-9 && qAbs(progress[1] - 0.15) < 1e-9 && qAbs(progress[2] - 0.20) < 1e-9);
        const auto sent = server().requestsTo("POST", "/api/v1/ai/img2img");
        QCOMPARE(sent.size(), 1);
        const Json& urls = (*sent[0].json)["image_urls"];
        QCOMPARE(urls.size(), size_t(3));
        QVERIFY(json::textForm(urls[2]).endsWith(QStringLiteral("/media/up3.png")));
        // The run updates a stored task instead of making a new one: the summary and the source
        // kind are new, while the title "旧标题" and createdAt 1 come unchanged from the record that
        // writeRecord made.
        const auto stored = storedFile(host().historyFile(id));
        QCOMPARE(json::textOr(*stored, "summary"), QStringLiteral("已生成 1 张"));
        QCOMPARE(json::textOr(*stored, "sourceKind"), QStringLiteral("assetImage"));
        QCOMPARE(json::textOr(*stored, "title"), QStringLiteral("旧标题"));
        QCOMPARE((*stored)["createdAt"].get<qint64>(), 1);
    }

    // ---- autosave and close ----

    void typingBurstSavesOnce()
    {
        // The save comes a fixed wait after the last key. "abc" starts the wait and "d" comes 400
        // ms later; another 450 ms on, 850 ms after the first keys, there is still no file,
        // because the "d" started the wait again. Shorter pauses here would no longer tell a
        // restarted wait from a running one.
        auto* screen = host().open<Txt2ImgScreen>();
        const QString file = host().historyFile(screen->draftId());
        typeInto(screen->promptField(), QStringLiteral("abc"));
        QVERIFY(screen->savePending());
        QTest::qWait(400);
        typeInto(screen->promptField(), QStringLiteral("d"));
        QTest::qWait(450);
        QVERIFY(!QFile::exists(file));  // the wait restarted with the last key
        QTRY_VERIFY(QFile::exists(file));
        QVERIFY(json::textOr(*storedFile(file), "prompt").endsWith(QStringLiteral("abcd")));
        // Removing the file turns it into a detector: a second save would bring it back. The 900
        // ms are longer than the autosave wait, and settleBackgroundWork lets writes off the main
        // thread finish before the check.
        QVERIFY(QFile::remove(file));
        QTest::qWait(900);
        testing::settleBackgroundWork();
        QVERIFY(!QFile::exists(file));
    }

    // Nothing is changed on the screen, yet the close writes a text-to-image task with its default
    // prompt. Deleting the file and waiting past the autosave time then shows that the close did
    // not leave a second save behind.
    void closeSavesOnceWithDefaultPrompt()
    {
        auto* screen = host().open<Txt2ImgScreen>();
        const QString file = host().historyFile(screen->draftId());
        host().close();
        QTRY_VERIFY(QFile::exists(file));
        QCOMPARE(json::textOr(*storedFile(file), "prompt"), Txt2ImgScreen::defaultPrompt());
        QVERIFY(QFile::remove(file));
        QTest::qWait(900);
        testing::settleBackgroundWork();
        QVERIFY(!QFile::exists(file));
    }

    // Choosing a ratio would normally lead to a save, but a new image-to-image task without a
    // reference is not worth a record. Both ways to write are tried: the autosave, by waiting 900
    // ms, and the close. A task that is already stored behaves differently, see
    // img2imgRemovingTheLastReferenceIsWritten.
    void img2imgWritesNothingWithoutReference()
    {
        auto* screen = host().open<Img2ImgScreen>();
        const QString file = host().historyFile(screen->draftId());
        uitest::click(screen->findChild<ChoiceChips*>()->chip(QStringLiteral("16:9")));
        QTest::qWait(900);
        host().close();
        QTest::qWait(200);
        testing::settleBackgroundWork();
        QVERIFY(!QFile::exists(file));
    }

    // open returns while the restore is still reading, which leaves a moment to type. Keys typed
    // then start no save, and the restored prompt replaces them. Were they saved, a record could
    // be overwritten by a screen that does not yet know its contents.
    void typingDuringRestoreSavesNothing()
    {
        const QString id = TaskHistoryStore::newId(TaskModule::txt2img);
        writeRecord(host(), id, "txt2img", Json{{"prompt", "旧的描述"}, {"aspectRatio", "1:1"}});
        // The raw bytes are compared, not single members, so even a save with the same prompt
        // would be noticed: it would write a new updatedAt or another layout.
        const QByteArray before = testing::readFile(host().historyFile(id));
        auto* screen = host().open<Txt2ImgScreen>(id);
        QVERIFY(screen->isRestoring());
        typeInto(screen->promptField(), QStringLiteral("xyz"));
        QVERIFY(!screen->savePending());
        QTRY_VERIFY(!screen->isRestoring());
        QCOMPARE(screen->promptField()->text(), QStringLiteral("旧的描述"));
        QTest::qWait(900);
        testing::settleBackgroundWork();
        QCOMPARE(testing::readFile(host().historyFile(id)), before);
    }

    // Closes the page while the record is still being read. If the unfinished screen were saved at
    // its close, the default prompt would replace "p" in the stored task.
    void closeDuringRestoreSavesNothing()
    {
        const QString id = TaskHistoryStore::newId(TaskModule::txt2img);
        writeRecord(host(), id, "txt2img", Json{{"prompt", "p"}});
        const QByteArray before = testing::readFile(host().historyFile(id));
        // The QPointer turns null when the widget is deleted, so the test can see the deletion
        // itself. A plain pointer could not tell a deleted screen from a living one.
        QPointer<Txt2ImgScreen> screen = host().open<Txt2ImgScreen>(id);
        QVERIFY(screen->isRestoring());
        host().close();
        // Gone before the restore applied the record.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!screen);
        QTest::qWait(300);
        testing::settleBackgroundWork();
        QCOMPARE(testing::readFile(host().historyFile(id)), before);
    }

    // Closing during a run has to store the state at that moment and then leave server and record
    // alone. The poll answer is replaced after scriptImageJob, so the job never finishes and
    // whatever happens after the close comes from the page and not from a finished result.
    void closeMidRunKeepsTheStateAtClose()
    {
        const QString png = host().makePng("out.png");
        scriptImageJob(png);
        server().on("GET", "/api/v1/ai/jobs/j1", FakeAnswer::json(jobAnswer("running")));
        auto* screen = host().open<Txt2ImgScreen>();
        const QString id = screen->draftId();
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        QTRY_VERIFY(server().countOf("GET", "/api/v1/ai/jobs/j1") >= 2);
        // The run saved before the polls moved the clock on; the close save is stamped later.
        const qint64 closedAt = host().clock().nowMs();
        QPointer<Txt2ImgScreen> guard(screen);
        host().close();
        QTRY_VERIFY(!guard);
        QTRY_VERIFY(json::timeMember(storedFile(host().historyFile(id)).value_or(Json::object()), "updatedAt") >=
                    closedAt);
        const QByteArray atClose = testing::readFile(host().historyFile(id));
        // The counts are taken after the close. One further poll is allowed, since a request may
        // already have been on its way; the picture and the user must not be asked for at all, and
        // the record must keep its bytes.
        const int polls = server().countOf("GET", "/api/v1/ai/jobs/j1");
        const int me = server().countOf("GET", "/api/v1/auth/me");
        QVERIFY(server().waitForAnswersTo("GET", "/api/v1/ai/jobs/j1", polls));
        host().settleAnswers();
        QVERIFY(server().countOf("GET", "/api/v1/ai/jobs/j1") <= polls + 1);
        QCOMPARE(server().countOf("GET", "/media/out.png"), 0);
        QCOMPARE(server().countOf("GET", "/api/v1/auth/me"), me);
        QCOMPARE(testing::readFile(host().historyFile(id)), atClose);
        const auto stored = json::parse(atClose);
        // The status of a run under way contains this character, as in "生成中，请稍候…" and "排队中…". The
        // check leaves open which of them the close met.
        QVERIFY(json::textOr(*stored, "statusLine").contains(QStringLiteral("中")));
        // Reopening shows that state.
        auto* again = host().open<Txt2ImgScreen>(id);
        QTRY_VERIFY(!again->isRestoring());
        QCOMPARE(again->status(), json::optionalText(*stored, "statusLine"));
        // The run is not taken up again on reopening: the screen is idle and merely shows the
        // stored status. The banner bar moves because that status does not name a finished run.
        QVERIFY(!again->isBusy());
        QVERIFY(again->banner()->isVisible() && again->banner()->barMoving());
    }

    // The run saves once at its start, before it sends anything and apart from the
    // autosave: the record then holds the run's first step.
    void runSavesAtItsStart_data()
    {
        // The expected texts name the step before the first answer. For text-to-image it contains
        // the default ratio and resolution, 9:16 and 1K, so a changed default shows up here as
        // well.
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("firstStep");
        QTest::newRow("txt2img") << "txt2img"
                                 << "提交任务（9:16 · 1K）…";
        QTest::newRow("img2img") << "img2img"
                                 << "上传图片并提交任务…";
    }
    // The record is read at the moment the first request reaches the server. If the step is
    // already in it, the save came before the request, which no look at the file after the run
    // could prove.
    void runSavesAtItsStart()
    {
        QFETCH(QString, route);
        QFETCH(QString, firstStep);
        ImageGenScreen* screen = openImageScreen(route);
        QVERIFY(screen);
        const QString file = host().historyFile(screen->draftId());
        // What the record says when the run's first request reaches the server.
        std::optional<QString> storedWhenSent;
        // The server never answers, so the run stays at its first step and no later status can
        // take the place of the one under test. The optional keeps "no request came yet" apart
        // from "the record had no status line".
        const auto look = [&](const testing::RecordedRequest&) {
            storedWhenSent = json::textOr(storedFile(file).value_or(Json::object()), "statusLine");
            return FakeAnswer::neverAnswers();
        };
        // Both addresses get the same handler because the first request differs by route:
        // text-to-image starts with its submit, image-to-image with an upload.
        server().onHandler("POST", "/api/v1/ai/txt2img", look);
        server().onHandler("POST", "/api/v1/upload/image", look);
        QVERIFY(!screen->savePending());
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        QVERIFY(screen->isBusy());
        // No autosave waits before the click and none waits after it. The record seen by the
        // handler can therefore only come from the run's own save.
        QVERIFY(!screen->savePending());
        QTRY_VERIFY(storedWhenSent.has_value());
        QCOMPARE(*storedWhenSent, firstStep);
        QVERIFY(screen->isBusy());
    }

    // The text-to-image summary keeps 40 code units whole and cuts a longer prompt after
    // the 40th with "…".
    void txt2imgSummaryBoundary_data()
    {
        // The base prompt is 38 characters plus "ab", which makes exactly 40 units. With a "c" it
        // has 41 and is cut back to the 40 and "…". The last row has 2 + 40 + 1 = 43 units as
        // typed and is still kept whole, so the outer spaces go before the length is measured.
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("summary");
        const QString forty = QString(38, QChar(u'猫')) + QStringLiteral("ab");
        QTest::newRow("40 kept whole") << forty << forty;
        QTest::newRow("41 cut") << forty + QStringLiteral("c") << forty + QStringLiteral("…");
        QTest::newRow("40 inside outer spaces") << QStringLiteral("  ") + forty + QStringLiteral(" ") << forty;
    }
    // The field is compared first, so a fault in the typing is not mistaken for one in the
    // summary. Then the test waits until the autosave has stored the full prompt; the summary read
    // next belongs to that same save.
    void txt2imgSummaryBoundary()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, summary);
        auto* screen = host().open<Txt2ImgScreen>();
        setPrompt(screen->promptField(), prompt);
        QCOMPARE(screen->promptField()->text(), prompt);
        const QString file = host().historyFile(screen->draftId());
        QTRY_COMPARE(json::textOr(storedFile(file).value_or(Json::object()), "prompt"), prompt);
        QCOMPARE(json::textOr(*storedFile(file), "summary"), summary);
    }

    // Closing image-to-image while its references upload: no further upload, no submit,
    // no user refresh; the record keeps the state at the close.
    void img2imgClosedDuringUploads()
    {
        // Two references are needed here: only then is there a second upload that the closed page
        // could still send. The submit has an answer ready as well, so a run that went on by
        // mistake would find nothing to stop it and would show in the counts.
        const QStringList refs{host().makePng("a.png"), host().makePng("b.png")};
        const QString id = TaskHistoryStore::newId(TaskModule::img2img);
        writeRecord(host(), id, "img2img", Json{{"imagePaths", json::fromStringList(refs)}});
        QPointer<Img2ImgScreen> screen = host().open<Img2ImgScreen>(id);
        QTRY_VERIFY(!screen->isRestoring());
        server().on("POST", "/api/v1/ai/img2img", FakeAnswer::json(submitAnswer("completed")));
        // The page closes while the first upload is on its way; its answer comes after.
        server().onHandler("POST", "/api/v1/upload/image", [this](const testing::RecordedRequest&) {
            // Closing inside the handler puts the close exactly between request and answer. The
            // deferred deletion is carried out at once, so the answer comes back to a screen that
            // no longer exists.
            host().close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return FakeAnswer::json(Json{{"ok", true}, {"url", "/media/up.png"}});
        });
        const int me = server().countOf("GET", "/api/v1/auth/me");
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        QTRY_VERIFY(!screen);
        QVERIFY(server().waitForAnswersTo("POST", "/api/v1/upload/image", 1));
        host().settleAnswers();
        testing::settleBackgroundWork();
        QCOMPARE(server().countOf("POST", "/api/v1/upload/image"), 1);
        QCOMPARE(server().countOf("POST", "/api/v1/ai/img2img"), 0);
        QCOMPARE(server().countOf("GET", "/api/v1/auth/me"), me);
        const auto stored = storedFile(host().historyFile(id));
        QVERIFY(stored);
        // The close came during the first of two uploads, and the record says just that. The
        // references stay in it too, so the task can be started again after reopening.
        QCOMPARE(json::textOr(*stored, "statusLine"), QStringLiteral("上传图片 1/2…"));
        QCOMPARE((*stored)["imagePaths"].size(), size_t(2));
    }

    // What image-to-image sends, as chosen on the screen: the first reference alone and
    // every reference in badge order, the trimmed prompt, the chosen ratio and resolution.
    void img2imgRequestFromTheScreen()
    {
        // The reference files are named c, a, b in badge order, which is not alphabetical. A list
        // sorted anywhere on the way would come out as a, b, c and fail the comparison.
        const QString png = host().makePng("out.png");
        scriptImageJob(png);
        // The address in the answer is built from the name of the uploaded file, so the request
        // that follows shows which file stands at which place. An upload without a "file" part
        // would appear as "none".
        server().onHandler("POST", "/api/v1/upload/image", [](const testing::RecordedRequest& request) {
            const testing::MultipartPart* part = request.part(QStringLiteral("file"));
            return FakeAnswer::json(Json{
                {"ok", true}, {"url", "/media/up/" + json::toStd(part ? part->fileName : QStringLiteral("none"))}});
        });
        const QStringList refs{host().makePng("c.png"), host().makePng("a.png"), host().makePng("b.png")};
        const QString id = TaskHistoryStore::newId(TaskModule::img2img);
        writeRecord(host(), id, "img2img", Json{{"imagePaths", json::fromStringList(refs)}});
        auto* screen = host().open<Img2ImgScreen>(id);
        QTRY_VERIFY(!screen->isRestoring());
        // The first row of chips holds the ratios and the second the resolutions. The size is
        // checked before the two are used by index.
        const auto chips = screen->findChildren<ChoiceChips*>();
        QCOMPARE(chips.size(), 2);
        uitest::click(chips[0]->chip(QStringLiteral("4:3")));
        uitest::click(chips[1]->chip(QStringLiteral("2K")));
        setPrompt(screen->promptField(), QStringLiteral("  换成夜景  "));
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        QTRY_VERIFY(!screen->isBusy());
        QVERIFY2(!screen->errorText(), qPrintable(screen->errorText().value_or(QString())));
        const auto sent = server().requestsTo("POST", "/api/v1/ai/img2img");
        QCOMPARE(sent.size(), 1);
        const Json& body = *sent[0].json;
        // Names and order of the members are compared as a whole, so a member added to the request
        // by accident fails the test, too. "image_url" carries the first reference again beside
        // the full list.
        QStringList keys;
        for (auto it = body.begin(); it != body.end(); ++it) {
            keys << QString::fromStdString(it.key());
        }
        QCOMPARE(keys, QStringList({"image_url", "image_urls", "prompt", "aspect_ratio", "resolution"}));
        // The upload answers with relative addresses, and the request must hold them complete,
        // with the server's own address in front.
        const QString base = server().url() + QStringLiteral("/media/up/");
        QCOMPARE(json::textOr(body, "image_url"), base + QStringLiteral("c.png"));
        QStringList urls;
        for (const Json& url : body["image_urls"]) {
            urls << json::textForm(url);
        }
        QCOMPARE(urls, QStringList({base + "c.png", base + "a.png", base + "b.png"}));
        QCOMPARE(json::textOr(body, "prompt"), QStringLiteral("换成夜景"));
        QCOMPARE(json::textOr(body, "aspect_ratio"), QStringLiteral("4:3"));
        QCOMPARE(json::textOr(body, "resolution"), QStringLiteral("2K"));
    }

    // ---- restore ----

    // Leaving a module page while its restore still reads the record: nothing is applied
    // or written, and no other task is created.
    void closedDuringRestoreRead_data() { moduleRouteRows(); }
    void closedDuringRestoreRead()
    {
        // The file is held before the page opens, so the restore is sure to wait in its read when
        // the page is left. The read then gets the full and valid record; a restore that ignored
        // the close would have something to apply, and that is the harder case.
        QFETCH(QString, route);
        QFETCH(int, module);
        const QString id = storeRecordOfEveryScreen(TaskModule(module));
        const QString file = host().historyFile(id);
        const QByteArray bytes = testing::readFile(file);
        testing::HeldFile held(file);
        QVERIFY(held.isHeld());
        const QPointer<QWidget> screen = host().openAt<QWidget>(route, id);
        QVERIFY(screen);
        QVERIFY(testing::leaveDuringHeldRead(held, screen, [this] { host().close(); }));
        held.release(bytes);
        host().settleAnswers();
        testing::settleBackgroundWork();
        QCOMPARE(testing::readFile(file), bytes);
        // The folder still holds the one file, so the page did not start a task under another id
        // either.
        QCOMPARE(testing::filesBeside(file), QStringList({QFileInfo(file).fileName()}));
    }

    // A task file that cannot be read at the moment of the restore (another program holds
    // it) and can be read again afterwards: the page says it found no task, goes on under a
    // new id and never writes over that file, whatever it then saves.
    void unreadableRecordIsNeverWrittenOver_data() { moduleRouteRows(); }
    // Overwriting is the danger here: the page found nothing under the id, but the user's task is
    // still on the disk. This is why the page has to go on under another id, unlike in
    // missingRecordThenFirstSaveCreatesIt, where no file exists and the id may be kept.
    void unreadableRecordIsNeverWrittenOver()
    {
        QFETCH(QString, route);
        QFETCH(int, module);
        const TaskModule kind = TaskModule(module);
        const QString id = storeRecordOfEveryScreen(kind);
        const QString file = host().historyFile(id);
        const QByteArray bytes = testing::readFile(file);
        testing::HeldFile held(file);
        QVERIFY(held.isHeld());
        const QPointer<QWidget> screen = host().openAt<QWidget>(route, id);
        QVERIFY(screen);
        QTRY_VERIFY(held.readerWaiting());
        // The read gets nothing; right after, the file reads again as it was.
        held.release(QByteArray());
        testing::writeFile(file, bytes);
        // The pages of the table have different classes, so the test looks for the draft that each
        // of them owns and asks that for the restore state and the id.
        auto* draft = screen->findChild<ModuleDraft*>();
        QVERIFY(draft);
        QTRY_VERIFY(!draft->restoring());
        const QString missing = QStringLiteral("找不到历史任务：") + id;
        // QTRY_VERIFY evaluates its expression anew on each try, so the search runs again until a
        // visible label has exactly this text. Comparing whole texts means that the line must name
        // the id that was asked for, not the new one.
        QTRY_VERIFY([&] {
            for (QLabel* label : screen->findChildren<QLabel*>()) {
                if (label->isVisible() && label->text() == missing) {
                    return true;
                }
            }
            return false;
        }());
        QVERIFY(draft->id() != id);
        QVERIFY(draft->id().startsWith(TaskModuleX::idPrefix(kind) + QLatin1Char('-')));
        // Worked out before the close, since the draft belongs to the page and is deleted together
        // with it.
        const QString newFile = host().historyFile(draft->id());
        host().close();
        QTRY_VERIFY(!screen);
        host().settleAnswers();
        QTRY_COMPARE(PendingWrites::instance().underWay(), 0);
        testing::settleBackgroundWork();
        QCOMPARE(testing::readFile(file), bytes);
        // Whether a page writes its new task at the close depends on the module, so that file is
        // allowed but not demanded. Any other file beside the old one fails the test. Both lists
        // are sorted, so the order of the folder listing does not matter.
        QStringList expected{QFileInfo(file).fileName()};
        if (QFile::exists(newFile)) {
            expected.append(QFileInfo(newFile).fileName());
        }
        expected.sort();
        QStringList beside = testing::filesBeside(file);
        beside.sort();
        QCOMPARE(beside, expected);
    }

    // A stored choice that is there but unknown restores as the default.
    void img2imgUnknownSourceKindFallsBack_data()
    {
        // The stored value is given as JSON text, so a row can hold something that is not a
        // string: the first two rows carry quotes inside, the last is the bare number 3.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("saved");
        QTest::newRow("a known kind") << QByteArray("\"fusion\"") << "fusion";
        QTest::newRow("an unknown kind") << QByteArray("\"nonsense\"") << "assetImage";
        QTest::newRow("a number") << QByteArray("3") << "assetImage";
    }
    // A restore alone writes nothing, so a ratio is chosen to make the screen save. When
    // "aspectRatio" reads 16:9, the new record is on the disk, and its "sourceKind" shows what the
    // restore had made of the stored one.
    void img2imgUnknownSourceKindFallsBack()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, saved);
        const QString id = TaskHistoryStore::newId(TaskModule::img2img);
        writeRecord(host(), id, "img2img",
                    Json{{"sourceKind", *json::parse(stored)},
                         {"imagePaths", json::fromStringList({host().makePng("ref.png")})}});
        auto* screen = host().open<Img2ImgScreen>(id);
        QTRY_VERIFY(!screen->isRestoring());
        uitest::click(screen->findChild<ChoiceChips*>()->chip(QStringLiteral("16:9")));
        QTRY_COMPARE(json::textOr(*storedFile(host().historyFile(id)), "aspectRatio"), QStringLiteral("16:9"));
        QCOMPARE(json::textOr(*storedFile(host().historyFile(id)), "sourceKind"), saved);
    }

    // No file exists under this id, so there is nothing to protect: the screen reports the missing
    // task but keeps the id, and the first edit creates the record there.
    void missingRecordThenFirstSaveCreatesIt()
    {
        const QString id = TaskHistoryStore::newId(TaskModule::txt2img);
        auto* screen = host().open<Txt2ImgScreen>(id);
        QTRY_VERIFY(!screen->isRestoring());
        QCOMPARE(screen->errorText().value_or(QString()), QStringLiteral("找不到历史任务：") + id);
        QVERIFY(uitest::hasText(screen, QStringLiteral("找不到历史任务：") + id));
        typeInto(screen->promptField(), QStringLiteral("新"));
        QTRY_VERIFY(QFile::exists(host().historyFile(id)));
        QCOMPARE(screen->draftId(), id);
    }

    // The payload's ratio is compared with the one shown afterwards, and `module` can differ from
    // the route to show what a page does with a record that is not its own.
    void restoreReadsTheRecord_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("aspect");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<int>("results");
        QTest::addColumn<QString>("firstResultId");
        const QString t = Txt2ImgScreen::defaultPrompt();
        const QString i = Img2ImgScreen::defaultPrompt();
        // The third entry of "results" is the number 3 and is passed over, which leaves 2.
        // Text-to-image keeps "r1" although it has neither address nor path; image-to-image drops
        // such an entry, see the last row.
        QTest::newRow("txt2img choices and results")
            << "txt2img"
            << QByteArray("{\"prompt\":\"p\",\"aspectRatio\":\"16:9\",\"resolution\":\"2K\",\"results\":[{\"id\":"
                          "\"r1\",\"createdAt\":5},{\"id\":\"r2\",\"imageUrl\":\"http://x/a.png\"}, 3]}")
            << "txt2img"
            << "16:9"
            << "p" << 2 << "r1";
        // Neither 21:9 nor 8K is among the choices. The ratio falls back to 9:16 instead of
        // leaving the row of chips without a selection.
        QTest::newRow("aspect outside the choices")
            << "txt2img" << QByteArray("{\"aspectRatio\":\"21:9\",\"resolution\":\"8K\"}") << "txt2img"
            << "9:16" << t << 0 << "";
        QTest::newRow("empty prompt restored on txt2img") << "txt2img" << QByteArray("{\"prompt\":\"\"}") << "txt2img"
                                                          << "9:16"
                                                          << "" << 0 << "";
        QTest::newRow("txt2img reads no legacy result")
            << "txt2img" << QByteArray("{\"imageUrl\":\"http://x/a.png\"}") << "txt2img"
            << "9:16" << t << 0 << "";
        QTest::newRow("another module is ignored")
            << "txt2img" << QByteArray("{\"prompt\":\"p\",\"aspectRatio\":\"1:1\"}") << "img2img"
            << "9:16" << t << 0 << "";
        // Image-to-image turns a single address in the record itself into one result with the id
        // "legacy-1". Text-to-image does not: the same address in the row for it above gives no
        // result.
        QTest::newRow("img2img legacy single result")
            << "img2img" << QByteArray("{\"imageUrl\":\"http://x/a.png\",\"aspectRatio\":\"3:4\",\"prompt\":\"\"}")
            << "img2img"
            << "3:4" << i << 1 << "legacy-1";
        // "r1" has neither an address nor a path and is dropped. "r2" stays although "/nope.png"
        // does not exist, so what counts is whether a path is stored, not whether the file is
        // there.
        QTest::newRow("img2img drops empty results")
            << "img2img" << QByteArray("{\"results\":[{\"id\":\"r1\"},{\"id\":\"r2\",\"localPath\":\"/nope.png\"}]}")
            << "img2img"
            << "9:16" << i << 1 << "r2";
    }
    void restoreReadsTheRecord()
    {
        QFETCH(QString, route);
        QFETCH(QByteArray, payload);
        QFETCH(QString, module);
        QFETCH(QString, aspect);
        QFETCH(QString, prompt);
        QFETCH(int, results);
        QFETCH(QString, firstResultId);
        const QString id = route + QStringLiteral("-1-abcdef");
        writeRecord(host(), id, module.toUtf8().constData(), *json::parse(payload));
        // Both arms of the conditional need a common type. Casting one of them to the base class
        // is enough, and the other pointer then converts by itself.
        ImageGenScreen* screen = route == "txt2img" ? static_cast<ImageGenScreen*>(host().open<Txt2ImgScreen>(id))
                                                    : host().open<Img2ImgScreen>(id);
        QTRY_VERIFY(!screen->isRestoring());
        QVERIFY(!screen->errorText());
        QCOMPARE(screen->findChild<ChoiceChips*>()->selected(), aspect);
        QCOMPARE(screen->promptField()->text(), prompt);
        QCOMPARE(screen->results().size(), results);
        if (results > 0) {
            QCOMPARE(screen->results().first().id, firstResultId);
            QVERIFY(uitest::hasText(screen, QStringLiteral("生成结果（%1）").arg(results)));
        }
        // The record was written with a null status line, so this text comes from the screen. It
        // is checked only where the record was really applied.
        if (module == route && route == "img2img") {
            QCOMPARE(screen->status().value_or(QString()), QStringLiteral("已从历史恢复"));
        }
    }

    // The screen meets a record of image-to-image under the id it was given. It reports no error,
    // takes a new id with its own prefix and saves there at the close, which leaves the bytes of
    // the other module's task as they were.
    void anotherModulesRecordIsNotOverwritten()
    {
        const QString id = QStringLiteral("img2img-1-abcdef");
        writeRecord(host(), id, "img2img", Json{{"prompt", "p"}});
        const QByteArray before = testing::readFile(host().historyFile(id));
        auto* screen = host().open<Txt2ImgScreen>(id);
        QTRY_VERIFY(!screen->isRestoring());
        QVERIFY(!screen->errorText());
        QVERIFY(screen->draftId() != id);
        const QString own = screen->draftId();
        QVERIFY(own.startsWith(QStringLiteral("txt2img-")));
        host().close();
        QTRY_VERIFY(QFile::exists(host().historyFile(own)));
        QCOMPARE(testing::readFile(host().historyFile(id)), before);
    }

    // The limit of 8 holds for adding, not for restoring. Nine stored references are all kept, the
    // add tile is switched off and the count reads "9/8"; cutting the list down to the limit would
    // lose a picture at the next save.
    void img2imgKeepsMoreThanEightRestored()
    {
        QStringList refs;
        for (int i = 0; i < 9; ++i) {
            refs << host().makePng(QStringLiteral("r%1.png").arg(i));
        }
        const QString id = TaskHistoryStore::newId(TaskModule::img2img);
        writeRecord(host(), id, "img2img", Json{{"imagePaths", json::fromStringList(refs)}});
        auto* screen = host().open<Img2ImgScreen>(id);
        QTRY_VERIFY(!screen->isRestoring());
        QCOMPARE(screen->imagePaths().size(), 9);
        QVERIFY(!screen->addTile()->isEnabled());
        QCOMPARE(screen->addTile()->label(), QStringLiteral("添加图片"));
        QVERIFY(uitest::hasText(screen, QStringLiteral("已选 9/8 张")));
    }

    // ---- results ----

    void downloadFailureKeepsTheResult()
    {
        // The job succeeds and only the download fails with 404, so the answer for the picture is
        // replaced after scriptImageJob. The result must stay, with its address and a note but no
        // local path, since the picture still exists on the server.
        const QString png = host().makePng("out.png");
        scriptImageJob(png);
        server().on("GET", "/media/out.png", FakeAnswer::text("gone", 404));
        auto* screen = host().open<Txt2ImgScreen>();
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        QTRY_VERIFY(!screen->isBusy());
        QCOMPARE(screen->results().size(), 1);
        QVERIFY(!screen->results().first().localPath);
        QVERIFY(screen->results().first().note->startsWith(QStringLiteral("图片已生成，但本地下载失败：")));
        QTRY_VERIFY(firstCard(screen));
        ResultCard* card = firstCard(screen);
        // The card offers what its result can do: a preview needs only the address, while storing
        // in the library and opening with the system need the local file.
        QVERIFY(card->button(QStringLiteral("预览")));
        QVERIFY(!card->button(QStringLiteral("存入素材图")));
        QVERIFY(!card->button(QStringLiteral("系统打开")));
        // "预览" downloads again.
        host().serveImage("/media/out.png", png);
        uitest::click(card->button(QStringLiteral("预览")));
        QTRY_VERIFY(screen->results().first().localPath.has_value());
        QVERIFY(QFile::exists(*screen->results().first().localPath));
        // The new path must reach the record, too, or the picture would be downloaded again after
        // each reopening. The card is then looked up afresh, because the buttons change with the
        // path.
        QTRY_VERIFY(json::textOr(*storedFile(host().historyFile(screen->draftId())), "localPath") ==
                    *screen->results().first().localPath);
        QTRY_VERIFY(firstCard(screen) && firstCard(screen)->button(QStringLiteral("系统打开")));
    }

    // The submit itself answers with a completed job, so the run ends without a single poll. The
    // result has content but no address in it; the run still counts as done and says so in the
    // note instead of raising an error.
    void noAddressGivesTheNote()
    {
        server().on("POST", "/api/v1/ai/txt2img", FakeAnswer::json(jobAnswer("completed", Json{{"other", 1}})));
        auto* screen = host().open<Txt2ImgScreen>();
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        QTRY_VERIFY(!screen->isBusy());
        QCOMPARE(server().countOf("GET", "/api/v1/ai/jobs/j1"), 0);
        QCOMPARE(*screen->results().first().note, QStringLiteral("任务完成，但未返回图片地址（可能是模拟模式）。"));
        QTRY_VERIFY(uitest::hasText(screen, QStringLiteral("任务完成，但未返回图片地址（可能是模拟模式）。")));
    }

    // Deleting a result takes it out of the screen and the record but leaves the picture on the
    // disk, as the question in the dialog promises.
    void deleteKeepsFiles()
    {
        const QString png = host().makePng("out.png");
        scriptImageJob(png);
        auto* screen = host().open<Txt2ImgScreen>();
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        QTRY_VERIFY(!screen->isBusy());
        // Copied before the deletion, because the result that holds the path is gone afterwards.
        const QString path = *screen->results().first().localPath;
        QTRY_VERIFY(firstCard(screen));
        uitest::click(firstCard(screen)->button(QStringLiteral("删除")));
        QTRY_VERIFY(host().root()->findChild<OverlayDialog*>());
        QVERIFY(
            uitest::hasText(host().root(), QStringLiteral("确定删除这条 9:16 · 1K 生成结果？本地文件不会自动删除。")));
        // Searched within the dialog only, since the card behind it has a button with the same
        // label.
        uitest::click(uitest::button(host().root()->findChild<OverlayDialog*>(), QStringLiteral("删除")));
        QTRY_VERIFY(screen->results().isEmpty());
        QVERIFY(QFile::exists(path));
        QTRY_COMPARE((*storedFile(host().historyFile(screen->draftId())))["results"].size(), size_t(0));
    }

    // Removing the last result of a stored image-to-image task without references is
    // written: reopened, the task shows no result.
    void img2imgRemovingTheLastResultIsWritten()
    {
        // After the removal the task has neither references nor results, which for a new task
        // would mean that nothing is written. This one is already stored, so leaving the save out
        // would bring the deleted result back at the next opening.
        const QString id = QStringLiteral("img2img-1-abcdef");
        const QString kept = host().makePng("kept.png");
        writeRecord(host(), id, "img2img",
                    Json{{"imagePaths", Json::array()},
                         {"results", Json::array({Json{{"id", "r1"}, {"localPath", json::toStd(kept)}}})}});
        auto* screen = host().open<Img2ImgScreen>(id);
        QTRY_VERIFY(firstCard(screen));
        uitest::click(firstCard(screen)->button(QStringLiteral("删除")));
        QTRY_VERIFY(host().root()->findChild<OverlayDialog*>());
        uitest::click(uitest::button(host().root()->findChild<OverlayDialog*>(), QStringLiteral("删除")));
        QTRY_VERIFY(screen->results().isEmpty());
        const QString file = host().historyFile(id);
        QTRY_COMPARE((*storedFile(file))["results"].size(), size_t(0));
        // The record's own picture path is cleared together with the result. Left behind, it would
        // still point to a picture that the user has removed.
        QVERIFY((*storedFile(file))["localPath"].is_null());
        QVERIFY(QFile::exists(kept));
        host().close();
        auto* again = host().open<Img2ImgScreen>(id);
        QTRY_VERIFY(!again->isRestoring());
        QVERIFY(again->results().isEmpty());
    }

    // Removing the only reference of a stored task without results is written too.
    void img2imgRemovingTheLastReferenceIsWritten()
    {
        // The counterpart for references: the emptied list has to replace the stored one, although
        // a new task in the same state would not be saved.
        const QString id = TaskHistoryStore::newId(TaskModule::img2img);
        writeRecord(host(), id, "img2img", Json{{"imagePaths", json::fromStringList({host().makePng("only.png")})}});
        auto* screen = host().open<Img2ImgScreen>(id);
        QTRY_VERIFY(!screen->isRestoring());
        ThumbTile* tile = nullptr;
        // The assignment stands inside the checked expression, so the tile is looked up again on
        // each try and the pointer used below comes from the successful one.
        QTRY_VERIFY((tile = screen->findChild<ThumbTile*>()) && tile->removeButton());
        uitest::click(tile->removeButton());
        QVERIFY(screen->imagePaths().isEmpty());
        QTRY_COMPARE((*storedFile(host().historyFile(id)))["imagePaths"].size(), size_t(0));
        host().close();
        auto* again = host().open<Img2ImgScreen>(id);
        QTRY_VERIFY(!again->isRestoring());
        QVERIFY(again->imagePaths().isEmpty());
    }

    // A text-to-image preview download that lands after the page closed still names its
    // file in the record, over the state saved at the close.
    void txt2imgPreviewDownloadAfterCloseIsStored()
    {
        // Two writes meet here: the close saves the state of the page, and the download adds the
        // path afterwards. The record must end up with both, the new prompt and the file.
        const QString id = QStringLiteral("txt2img-1-abcdef");
        const QString url = server().url() + QStringLiteral("/media/later.png");
        writeRecord(
            host(), id, "txt2img",
            Json{{"prompt", "旧的描述"},
                 {"results", Json::array({Json{{"id", "r1"}, {"createdAt", 5}, {"imageUrl", json::toStd(url)}}})}});
        const QString png = host().makePng("later.png");
        // The page closes while the image is on its way.
        server().onHandler("GET", "/media/later.png", [this, png](const testing::RecordedRequest&) {
            host().close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return FakeAnswer::file(png, "image/png");
        });
        QPointer<Txt2ImgScreen> screen = host().open<Txt2ImgScreen>(id);
        QTRY_VERIFY(firstCard(screen));
        // Changed right before the preview, so that the record on the disk is older than the page.
        // A write-back built on the record as it was first restored would bring "旧的描述" back.
        setPrompt(screen->promptField(), QStringLiteral("新的描述"));
        uitest::click(firstCard(screen)->button(QStringLiteral("预览")));
        QTRY_VERIFY(!screen);
        const QString file = host().historyFile(id);
        // The record may be missing or have no results at the moment of a try, so those cases give
        // an empty text and the wait below goes on.
        const auto localPath = [&]() -> QString {
            const std::optional<Json> stored = storedFile(file);
            if (!stored || !(*stored)["results"].is_array() || (*stored)["results"].empty()) {
                return {};
            }
            return json::optionalText((*stored)["results"][0], "localPath").value_or(QString());
        };
        QTRY_VERIFY(!localPath().isEmpty());
        QVERIFY(QFile::exists(localPath()));
        const Json stored = *storedFile(file);
        QCOMPARE(json::textOr(stored, "localPath"), localPath());
        QCOMPARE(json::textOr(stored, "prompt"), QStringLiteral("新的描述"));
        QCOMPARE(json::textForm(stored["results"][0]["imageUrl"]), url);
        QCOMPARE(stored["results"].size(), size_t(1));
        // The page that asked for the preview is gone, so no notice may appear over whatever is
        // shown instead.
        QVERIFY(!NoticeOverlay::current(host().root()));
    }

    // A preview download that lands after its page closed names its file in the record as
    // stored by then, and changes nothing else: a task deleted meanwhile stays deleted, one
    // reopened and edited meanwhile keeps the edits, and one whose close-time save is still
    // under way gets the file after that save.
    void txt2imgLatePreviewOnlyNamesItsFile_data()
    {
        // The three rows stand for three states of the record at the moment the download lands:
        // gone, newer than the closed page, and not yet written by the close.
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("deleted") << "deleted";
        QTest::newRow("reopened and edited") << "edited";
        QTest::newRow("close-time save still under way") << "saving";
    }
    // The picture's answer is held back, so the test can arrange what happens meanwhile and then
    // let the download land at a chosen moment. Each path ends with the same question: what the
    // record says afterwards.
    void txt2imgLatePreviewOnlyNamesItsFile()
    {
        QFETCH(QString, meanwhile);
        const QString id = QStringLiteral("txt2img-1-abcdef");
        const QString url = storeResultKnownByItsAddress(id);
        const QString file = host().historyFile(id);
        const auto stored = [&file]() { return storedFile(file).value_or(Json::object()); };
        const auto resultPath = [&file]() { return firstResultPath(file); };
        server().on("GET", "/media/later.png", FakeAnswer::heldUntilReleased());
        QPointer<Txt2ImgScreen> screen = host().open<Txt2ImgScreen>(id);
        QTRY_VERIFY(firstCard(screen));
        QString expectedPrompt = QStringLiteral("关闭时的描述");
        setPrompt(screen->promptField(), expectedPrompt);
        // The autosave must be through before the bytes are taken below. Otherwise a leftover save
        // could be counted among the pending writes or change the file later.
        QTRY_COMPARE(json::textOr(stored(), "prompt"), expectedPrompt);
        QTRY_COMPARE(PendingWrites::instance().underWay(), 0);
        uitest::click(firstCard(screen)->button(QStringLiteral("预览")));
        QVERIFY(server().waitForHeld(1));

        const QByteArray before = testing::readFile(file);
        std::unique_ptr<testing::HeldFile> held;
        // Held before the close, because the close-time save starts by reading the record and has
        // to find the file already held.
        if (meanwhile == u"saving") {
            held = std::make_unique<testing::HeldFile>(file);
            QVERIFY(held->isHeld());
        }
        host().close();
        QTRY_VERIFY(!screen);
        if (held) {
            // The close-time save reads the record and waits there.
            QTRY_VERIFY(held->readerWaiting());
        } else {
            QTRY_COMPARE(json::textOr(stored(), "prompt"), expectedPrompt);
            QTRY_COMPARE(PendingWrites::instance().underWay(), 0);
        }
        if (meanwhile == u"deleted") {
            testing::await(TaskHistoryStore().remove(id, QStringLiteral("a@b.c")));
            QVERIFY(!QFile::exists(file));
        } else if (meanwhile == u"edited") {
            // The reopened page saves another prompt than the closed one did. Only a write-back
            // that reads the record again at the end can keep this text.
            auto* again = host().open<Txt2ImgScreen>(id);
            QTRY_VERIFY(again && !again->isRestoring() && firstCard(again));
            expectedPrompt = QStringLiteral("重新打开后改的描述");
            setPrompt(again->promptField(), expectedPrompt);
            QTRY_COMPARE(json::textOr(stored(), "prompt"), expectedPrompt);
            QTRY_COMPARE(PendingWrites::instance().underWay(), 0);
        }

        // The output folder is watched from before the download lands: its file comes and,
        // for a task deleted meanwhile, goes again, since no record names it.
        const QString output = host().dataRoot() + QStringLiteral("/output");
        // A file watcher can only watch a folder that exists, so the folder is made first. The
        // download may be the first thing to need it.
        QDir().mkpath(output);
        QFileSystemWatcher outputWatch({output});
        QSignalSpy outputChanged(&outputWatch, &QFileSystemWatcher::directoryChanged);
        server().releaseHeld(FakeAnswer::file(host().makePng("later.png"), "image/png"));
        // Two writes are under way: the save of the close and the write-back of the download. Only
        // when both are counted is the file let go, so the order between them is really put to the
        // test.
        if (held) {
            // The download's write-back waits behind the close-time save.
            QTRY_COMPARE(PendingWrites::instance().underWay(), 2);
            held->release(before);
        }
        // The change signal is awaited first. The folder is empty before the download lands as
        // well, so the look for left files alone would pass too early.
        if (meanwhile == u"deleted") {
            // The downloaded file reached the output folder and was removed again.
            QTRY_VERIFY(!outputChanged.isEmpty());
            QTRY_VERIFY(QDir(output).entryList({QStringLiteral("txt2img-*")}, QDir::Files).isEmpty());
            testing::settleBackgroundWork();
            QTRY_COMPARE(PendingWrites::instance().underWay(), 0);
            QVERIFY(!QFile::exists(file));
            QCOMPARE(testing::filesBeside(file), QStringList());
            return;
        }
        // For the other two rows the path must arrive in the result and in the record itself, with
        // the prompt that was stored last. The single result, its address and the title show that
        // nothing else was touched.
        QTRY_VERIFY(!resultPath().isEmpty());
        QVERIFY(QFile::exists(resultPath()));
        const Json record = stored();
        QCOMPARE(json::textOr(record, "prompt"), expectedPrompt);
        QCOMPARE(json::textOr(record, "localPath"), resultPath());
        QCOMPARE(record["results"].size(), size_t(1));
        QCOMPARE(json::textForm(record["results"][0]["imageUrl"]), url);
        QCOMPARE(json::textOr(record, "title"), QStringLiteral("旧标题"));
    }

    // A late preview download names its file in the record while the task is open on a
    // page again: that page shows the file, and neither its later saves nor one it made
    // while the write-back was held on the disk undo it. Every file in "output" is named.
    void txt2imgLatePreviewSurvivesThePageOpenOnTheTask_data()
    {
        // False takes the easy order, in which the page hears of the file and saves later. True
        // makes the page leave while the write-back waits, so its closing save was made without
        // knowing that the write-back had ended.
        QTest::addColumn<bool>("leaveWhileWritingBack");
        QTest::newRow("the page saves afterwards") << false;
        QTest::newRow("the page leaves while the write-back is held") << true;
    }
    // A page open on the task holds its own copy of the results, and that copy has no local path
    // yet. Saving it unchanged after the write-back would drop the path again, and the downloaded
    // file would be left without a record that names it.
    void txt2imgLatePreviewSurvivesThePageOpenOnTheTask()
    {
        QFETCH(bool, leaveWhileWritingBack);
        const QString id = QStringLiteral("txt2img-1-abcdee");
        const QString url = storeResultKnownByItsAddress(id);
        const QString file = host().historyFile(id);
        const auto stored = [&file]() { return storedFile(file).value_or(Json::object()); };
        const auto resultPath = [&file]() { return firstResultPath(file); };
        server().on("GET", "/media/later.png", FakeAnswer::heldUntilReleased());
        QPointer<Txt2ImgScreen> first = host().open<Txt2ImgScreen>(id);
        QTRY_VERIFY(firstCard(first));
        uitest::click(firstCard(first)->button(QStringLiteral("预览")));
        QVERIFY(server().waitForHeld(1));
        host().close();
        QTRY_VERIFY(!first);
        QTRY_COMPARE(PendingWrites::instance().underWay(), 0);

        QPointer<Txt2ImgScreen> again = host().open<Txt2ImgScreen>(id);
        QTRY_VERIFY(again && !again->isRestoring() && firstCard(again));
        // Makes sure that the reopened page starts without the path. If it were there already, the
        // rest of the test would show nothing.
        QVERIFY(!again->results().first().localPath);
        const QByteArray before = testing::readFile(file);
        std::unique_ptr<testing::HeldFile> held;
        // The file is held only after the page has finished its restore, so the reader that waits
        // below is the write-back and not the restore.
        if (leaveWhileWritingBack) {
            held = std::make_unique<testing::HeldFile>(file);
            QVERIFY(held->isHeld());
        }
        server().releaseHeld(FakeAnswer::file(host().makePng("later.png"), "image/png"));
        if (held) {
            // The write-back reads the record and waits there; the page is left meanwhile.
            QTRY_VERIFY(held->readerWaiting());
            held->standAside(before);
            setPrompt(again->promptField(), QStringLiteral("离开前改的描述"));
            host().close();
            QTRY_VERIFY(!again);
            // The write-back and the save of the close are both pending at this point. After the
            // release the record must have the prompt of the one and the path of the other.
            QTRY_COMPARE(PendingWrites::instance().underWay(), 2);
            held->release(before);
            QTRY_COMPARE(PendingWrites::instance().underWay(), 0);
            testing::settleBackgroundWork();
            QCOMPARE(json::textOr(stored(), "prompt"), QStringLiteral("离开前改的描述"));
        } else {
            QTRY_VERIFY(!resultPath().isEmpty());
            // The page open on the task learns of the file.
            QTRY_COMPARE(again->results().first().localPath.value_or(QString()), resultPath());
            setPrompt(again->promptField(), QStringLiteral("之后改的描述"));
            QTRY_COMPARE(json::textOr(stored(), "prompt"), QStringLiteral("之后改的描述"));
            host().close();
            QTRY_VERIFY(!again);
            QTRY_COMPARE(PendingWrites::instance().underWay(), 0);
            testing::settleBackgroundWork();
        }
        const QString path = resultPath();
        QVERIFY2(!path.isEmpty(), "a later save dropped the downloaded file from the record");
        QVERIFY(QFile::exists(path));
        QCOMPARE(json::textOr(stored(), "localPath"), path);
        const QDir output(host().dataRoot() + QStringLiteral("/output"));
        // Exactly one file lies in the folder, and it is the one the record names. A second
        // download or a copy left behind would make the list longer.
        QCOMPARE(output.entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
    }

    // A late preview of an older result names its file in that result only: the record's
    // own picture stays the newest result's.
    void txt2imgLatePreviewOfAnOlderResultLeavesTheNewestPicture()
    {
        // The results are stored newest first, so "r2" has index 0 and "r1" index 1. The record's
        // own "imageUrl" and "localPath" repeat those of "r2", and a write-back for "r1" must
        // leave them alone.
        const QString id = QStringLiteral("txt2img-1-abcded");
        const QString newestUrl = server().url() + QStringLiteral("/media/newest.png");
        const QString olderUrl = server().url() + QStringLiteral("/media/older.png");
        const QString newestFile = host().makePng("newest.png");
        writeRecord(host(), id, "txt2img",
                    Json{{"prompt", "旧的描述"},
                         {"imageUrl", json::toStd(newestUrl)},
                         {"localPath", json::toStd(newestFile)},
                         {"results",
                          Json::array({Json{{"id", "r2"},
                                            {"createdAt", 6},
                                            {"imageUrl", json::toStd(newestUrl)},
                                            {"localPath", json::toStd(newestFile)}},
                                       Json{{"id", "r1"}, {"createdAt", 5}, {"imageUrl", json::toStd(olderUrl)}}})}});
        const QString file = host().historyFile(id);
        server().on("GET", "/media/older.png", FakeAnswer::heldUntilReleased());
        QPointer<Txt2ImgScreen> screen = host().open<Txt2ImgScreen>(id);
        ResultCard* older = nullptr;
        QTRY_VERIFY(screen && !screen->isRestoring());
        // The card is picked by the id of its result. firstCard would not do, since it gives the
        // first visible card and the older result is the one wanted here.
        QTRY_VERIFY([&] {
            for (ResultCard* card : screen->findChildren<ResultCard*>()) {
                if (card->isVisible() && card->resultId() == u"r1") {
                    older = card;
                }
            }
            return older != nullptr;
        }());
        uitest::click(older->button(QStringLiteral("预览")));
        QVERIFY(server().waitForHeld(1));
        host().close();
        QTRY_VERIFY(!screen);
        QTRY_COMPARE(PendingWrites::instance().underWay(), 0);
        server().releaseHeld(FakeAnswer::file(host().makePng("older.png"), "image/png"));
        QTRY_VERIFY(!json::textOr((*storedFile(file))["results"][1], "localPath").isEmpty());
        const Json record = *storedFile(file);
        QVERIFY(QFile::exists(json::textOr(record["results"][1], "localPath")));
        // In the tests with one result the path also goes into the record itself. Here it must
        // not, because the downloaded file belongs to the older picture.
        QCOMPARE(json::textOr(record["results"][0], "localPath"), newestFile);
        QCOMPARE(json::textOr(record, "localPath"), newestFile);
        QCOMPARE(json::textOr(record, "imageUrl"), newestUrl);
    }

    // A count of 0 is a valid answer and not an error: it leads to a text of its own instead of
    // "已取消 0 个卡住任务".
    void stuckJobCancel_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("status");
        QTest::newRow("txt2img two") << "txt2img" << 2 << "已取消 2 个卡住任务";
        QTest::newRow("txt2img none") << "txt2img" << 0 << "没有可取消的任务";
        QTest::newRow("img2img two") << "img2img" << 2 << "已取消 2 个卡住任务";
    }
    // The submit is refused with 409 and "user_busy", which the screen takes for a stuck job and
    // answers with the cancel action. The test goes through the question twice, first declining
    // and then agreeing, so the request count must go from 0 to 1.
    void stuckJobCancel()
    {
        QFETCH(QString, route);
        QFETCH(int, count);
        QFETCH(QString, status);
        server().on("POST", "/api/v1/ai/" + route, FakeAnswer::json(Json{{"ok", false}, {"error", "user_busy"}}, 409));
        server().on("POST", "/api/v1/upload/image", FakeAnswer::json(Json{{"ok", true}, {"url", "/media/up.png"}}));
        server().on("POST", "/api/v1/ai/jobs/cancel-active", FakeAnswer::json(Json{{"count", count}}));
        ImageGenScreen* screen = openImageScreen(route);
        QVERIFY(screen);
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        QTRY_VERIFY(!screen->isBusy());
        QVERIFY(ApiErrors::looksStuck(*screen->errorText()));
        QTRY_VERIFY(uitest::button(screen, QStringLiteral("取消卡住的任务")));
        // "再等等" changes nothing and sends nothing.
        uitest::click(uitest::button(screen, QStringLiteral("取消卡住的任务")));
        QTRY_VERIFY(host().root()->findChild<OverlayDialog*>());
        uitest::click(uitest::button(host().root()->findChild<OverlayDialog*>(), QStringLiteral("再等等")));
        // The first dialog has to be gone before the button is pressed again. Otherwise the next
        // search could find the old dialog and click in it.
        QTRY_VERIFY(!host().root()->findChild<OverlayDialog*>());
        QVERIFY(screen->errorText());
        QCOMPARE(server().countOf("POST", "/api/v1/ai/jobs/cancel-active"), 0);
        uitest::click(uitest::button(screen, QStringLiteral("取消卡住的任务")));
        QTRY_VERIFY(host().root()->findChild<OverlayDialog*>());
        uitest::click(uitest::button(host().root()->findChild<OverlayDialog*>(), QStringLiteral("取消任务")));
        // A successful cancel clears the error and puts the outcome into the status, which also
        // removes the reason for showing the cancel action.
        QTRY_VERIFY(!screen->errorText());
        QCOMPARE(screen->status().value_or(QString()), status);
        QCOMPARE(server().countOf("POST", "/api/v1/ai/jobs/cancel-active"), 1);
        // Idle with a status that is not a finished run: the bar moves (text-to-image form).
        QVERIFY(screen->banner()->isVisible());
        QCOMPARE(screen->banner()->statusText(), status);
    }

    // The result is kept on restore because it has a path, but the file is not there and no
    // address is known to fetch it from. The preview then ends in a notice and not in an error
    // line.
    void img2imgPreviewWithoutFileOrAddress()
    {
        const QString id = QStringLiteral("img2img-1-abcdef");
        writeRecord(host(), id, "img2img",
                    Json{{"results", Json::array({Json{{"id", "r1"}, {"localPath", "/gone/a.png"}}})}});
        auto* screen = host().open<Img2ImgScreen>(id);
        QTRY_VERIFY(firstCard(screen));
        uitest::click(firstCard(screen)->button(QStringLiteral("预览")));
        QTRY_VERIFY(NoticeOverlay::current(host().root()));
        QCOMPARE(NoticeOverlay::current(host().root())->text(), QStringLiteral("没有可预览的图片"));
    }

    void previewDownloadFailure_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("txt2img") << "txt2img";
        QTest::newRow("img2img") << "img2img";
    }
    // The result is known by its address alone and the server answers 404, so the preview fails in
    // the download. The failure goes into a notice; the status "完成" from the record stays, because
    // a failed preview says nothing about the run.
    void previewDownloadFailure()
    {
        QFETCH(QString, route);
        const QString id = route + QStringLiteral("-1-abcdef");
        const QString url = server().url() + QStringLiteral("/media/missing.png");
        writeRecord(host(), id, route.toUtf8().constData(),
                    Json{{"results", Json::array({Json{{"id", "r1"}, {"imageUrl", json::toStd(url)}}})}}, "完成");
        server().on("GET", "/media/missing.png", FakeAnswer::text("no", 404));
        ImageGenScreen* screen = route == "txt2img" ? static_cast<ImageGenScreen*>(host().open<Txt2ImgScreen>(id))
                                                    : host().open<Img2ImgScreen>(id);
        QTRY_VERIFY(firstCard(screen));
        uitest::click(firstCard(screen)->button(QStringLiteral("预览")));
        QTRY_VERIFY(NoticeOverlay::current(host().root()));
        QVERIFY(NoticeOverlay::current(host().root())->text().startsWith(QStringLiteral("无法预览：")));
        // The text is meant for users, so it must not contain the name of an exception type.
        QVERIFY(!NoticeOverlay::current(host().root())->text().contains(QStringLiteral("Exception")));
        QCOMPARE(screen->status().value_or(QString()), QStringLiteral("完成"));
        QVERIFY(!screen->results().first().localPath);
    }

    // The card is laid out while the file exists and so has the button. The file is removed after
    // that, so the check has to happen again at the click, and the notice asks the user to have
    // the picture on the disk first.
    void saveToLibraryNeedsTheFile()
    {
        const QString file = host().makePng("kept.png");
        const QString id = QStringLiteral("txt2img-1-abcdef");
        writeRecord(host(), id, "txt2img",
                    Json{{"results", Json::array({Json{{"id", "r1"}, {"localPath", json::toStd(file)}}})}});
        auto* screen = host().open<Txt2ImgScreen>(id);
        QTRY_VERIFY(firstCard(screen) && firstCard(screen)->button(QStringLiteral("存入素材图")));
        QVERIFY(firstCard(screen)->button(QStringLiteral("系统打开")));
        QVERIFY(QFile::remove(file));
        uitest::click(firstCard(screen)->button(QStringLiteral("存入素材图")));
        QTRY_VERIFY(NoticeOverlay::current(host().root()));
        QCOMPARE(NoticeOverlay::current(host().root())->text(), QStringLiteral("请先生成并下载到本地"));
    }

    // Takes the way of a user through the picker with a file that is not put into the library. The
    // second round picks the same file again: duplicates are not added, but a successful pick
    // still clears the old error.
    void addReferenceThroughThePicker()
    {
        auto* screen = host().open<Img2ImgScreen>();
        const QString file = host().makePng("pick.png");
        const auto pickLocal = [&] {
            // The answer is set before the click, because the faked file dialog is asked for it
            // while the picker is being used.
            host().fileDialog().answers = {file};
            QTest::mouseClick(screen->addTile(), Qt::LeftButton, Qt::NoModifier, QPoint(55, 70));
            LibraryPickerDialog* picker = nullptr;
            QTRY_VERIFY((picker = host().root()->findChild<LibraryPickerDialog*>()) && !picker->isLoading());
            uitest::click(uitest::button(picker, QStringLiteral("仅用本机文件（不入库）")));
            QTRY_VERIFY(!host().root()->findChild<LibraryPickerDialog*>());
        };
        pickLocal();
        QTRY_COMPARE(screen->imagePaths(), QStringList({file}));
        QCOMPARE(screen->addTile()->label(), QStringLiteral("添加图片"));
        // The first reference makes the new task worth a record, so the save that
        // img2imgWritesNothingWithoutReference rules out now takes place.
        QTRY_VERIFY(QFile::exists(host().historyFile(screen->draftId())));
        // The same file again: nothing added, the error line cleared.
        setPrompt(screen->promptField(), QStringLiteral(" "));
        // Started with a blank prompt only to raise an error line. The next pick can then show
        // that it takes the line away.
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        QCOMPARE(screen->errorText().value_or(QString()), QStringLiteral("请填写画面描述"));
        pickLocal();
        QTRY_VERIFY(!screen->errorText());
        QCOMPARE(screen->imagePaths(), QStringList({file}));
    }

    void removeReferenceSchedulesSave()
    {
        const QStringList refs{host().makePng("a.png"), host().makePng("b.png")};
        const QString id = TaskHistoryStore::newId(TaskModule::img2img);
        writeRecord(host(), id, "img2img", Json{{"imagePaths", json::fromStringList(refs)}});
        auto* screen = host().open<Img2ImgScreen>(id);
        QTRY_VERIFY(!screen->isRestoring());
        QTRY_COMPARE(screen->findChildren<ThumbTile*>().size(), 2);
        ThumbTile* first = nullptr;
        // The tile is found by its path, so the test does not depend on the order in which
        // findChildren lists the tiles.
        for (ThumbTile* tile : screen->findChildren<ThumbTile*>()) {
            if (tile->path() == refs[0]) {
                first = tile;
            }
        }
        QVERIFY(first && first->removeButton());
        uitest::click(first->removeButton());
        // The list changes at once with the click, while the record follows after the autosave
        // wait. For that reason the pending save is checked directly and the file with
        // QTRY_COMPARE.
        QCOMPARE(screen->imagePaths(), QStringList({refs[1]}));
        QVERIFY(screen->savePending());
        QTRY_COMPARE((*storedFile(host().historyFile(id)))["imagePaths"].size(), size_t(1));
        QVERIFY(uitest::hasText(screen, QStringLiteral("已选 1/8 张")));
    }

    // The result has an address but no local path, so its card is shown without the library
    // button. In saveToLibraryNeedsTheFile a path is stored, and there the button exists even
    // after the file has gone.
    void saveToLibraryWithoutFile()
    {
        const QString id = QStringLiteral("img2img-1-abcdef");
        writeRecord(host(), id, "img2img",
                    Json{{"results", Json::array({Json{{"id", "r1"}, {"imageUrl", "http://127.0.0.1:1/a.png"}}})}});
        auto* screen = host().open<Img2ImgScreen>(id);
        QTRY_VERIFY(firstCard(screen));
        QVERIFY(!firstCard(screen)->button(QStringLiteral("存入素材图")));
    }
};

// Makes the main function with the application object that widgets need. The moc output is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestModules)
#include "test_modules.moc"
