// The try-on and recognition screens driven as a user would, against the fake cloud server
// and the fake clock: inputs, uploads, requests, the result on screen and the record on disk.

#include "core/failures.h"
#include "features/recognize/recognize_screen.h"
#include "features/tryon/tryon_result_view.h"
#include "features/tryon/tryon_screen.h"
#include "module_test_host.h"
#include "support/background_work.h"
#include "video_module_helpers.h"
#include "widgets/module_screen/module_time_format.h"
#include "services/task_history_store.h"
#include "utils/api_errors.h"
#include "widgets/library_image_field.h"
#include "widgets/module_screen/prompt_field.h"
#include "widgets/stuck_job_actions.h"
#include "../ui/ui_helpers.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using modtest::FakeAnswer;
using modtest::ModuleTestHost;

namespace {

// saveRecord stores under this address and stored loads under it, so both must go on using the
// same one. A record written by a screen is found by stored only when the screen saved it under
// this address too.
const char* kEmail = "a@b.c";

// A null result or error leaves its key out instead of sending null, so jobOf("running") holds
// just id and status. One recognition row relies on that and on the key order: it expects the text
// "{id: job-7, status: running}". The id is fixed, so polls for any of these jobs go to
// /api/v1/ai/jobs/job-7.
Json jobOf(const char* status, Json result = nullptr, Json error = nullptr)
{
    Json job{{"id", "job-7"}, {"status", status}};
    if (!result.is_null()) {
        job["result"] = std::move(result);
    }
    if (!error.is_null()) {
        job["error"] = std::move(error);
    }
    return job;
}

// The envelope says ok even when the job inside has failed, so the failure tests exercise the
// job's own status and not a refused request.
FakeAnswer answerWith(const Json& job) { return FakeAnswer::json(Json{{"ok", true}, {"job", job}}); }

// Expected texts go through the same conversion as the app's errors, so a test row holds the raw
// failure message and does not depend on the wording shown to the user.
QString friendly(const QString& message) { return ApiErrors::friendly(Failure(message)); }

// The screen's visible error line, "" when none is shown.
QString shownError(QWidget* screen)
{
    auto* line = screen->findChild<StuckJobActions*>();
    // isVisible is also false while a parent is hidden, so the screen has to be on display for an
    // error to be read here.
    return line && line->isVisible() ? line->message() : QString();
}

}  // namespace

// Each test scripts the fake server, puts a task record on disk, opens a screen on it and clicks
// the start button. It then checks three places: the requests the server recorded, what the screen
// shows, and the record read back from the store. Answers must be scripted before the click that
// needs them. A check that something did not happen must first wait for the run or its late
// answers to end, or it would pass too early.
class TestTryonRecognize : public QObject {
    Q_OBJECT

    std::unique_ptr<ModuleTestHost> m_host;
    // Usable only between init and cleanup, since m_host is null outside them.
    ModuleTestHost& host() { return *m_host; }
    testing::FakeCloudServer& server() { return m_host->server(); }

    // Loads the record through a store object of its own and blocks until the load is done, so it
    // does not ask the screen what it thinks it saved. The result is empty when nothing is stored
    // under the id, which missingRecord checks.
    std::optional<TaskHistoryItem> stored(const QString& id)
    {
        TaskHistoryStore store;
        return testing::await(store.load(id, QString::fromLatin1(kEmail)));
    }
    // Puts a finished task on disk before a screen is opened and returns its new id. The module
    // decides the id's prefix and the record's owner, so passing another screen's module gives the
    // foreign record that some tests need.
    QString saveRecord(TaskModule module, Json payload, std::optional<QString> summary = std::nullopt)
    {
        const QString id = TaskHistoryStore::newId(module);
        TaskHistoryStore store;
        // The title, the status and the creation time 1 are fixed, so tryonMainPath can tell that
        // a later save by the screen kept the title and the creation time.
        testing::await(store.save(TaskHistoryItem(id, module, 1, 2, QStringLiteral("旧任务"), QStringLiteral("完成"),
                                                  summary, 0, std::move(payload)),
                                  QString::fromLatin1(kEmail)));
        return id;
    }
    // Uploads answer with a media address named after the uploaded file.
    void scriptUploads()
    {
        // The address carries the uploaded name, so model.png is answered with /media/up/model.png
        // and a test can tell which upload ended up in which field of the job request. The address
        // is relative; the tests expect the screens to send it with the server's address in front.
        server().onHandler("POST", "/api/v1/upload/image", [](const testing::RecordedRequest& request) {
            const testing::MultipartPart* part = request.part(QStringLiteral("file"));
            // An upload without a file part still gets an answer, and the name "none" then shows
            // up in the address that the test compares.
            const std::string name = part ? json::toStd(part->fileName) : std::string("none");
            return FakeAnswer::json(Json{{"ok", true}, {"url", "/media/up/" + name}});
        });
    }
    // Lists the file names of the recorded uploads, so a test can compare their number and order
    // in one step. Each recorded upload must carry a file part.
    QStringList uploadedNames() const
    {
        QStringList names;
        for (const auto& request : m_host->server().requestsTo("POST", "/api/v1/upload/image")) {
            names << request.part(QStringLiteral("file"))->fileName;
        }
        return names;
    }
    // Fills both fields from a stored record instead of going through the picker. An empty path is
    // stored as JSON null and matches a field that reports no path. Restoring takes time, so the
    // method waits until both paths are back; it returns null when the screen did not open or the
    // paths did not arrive.
    TryonScreen* openTryon(const QString& model, const QString& garment)
    {
        Json payload{
            {"modelLocalPath", json::fromOptional(model.isEmpty() ? std::nullopt : std::optional(model))},
            {"garmentLocalPath", json::fromOptional(garment.isEmpty() ? std::nullopt : std::optional(garment))}};
        auto* screen = openTryonAt(saveRecord(TaskModule::tryon, std::move(payload)));
        const bool restored = screen && uitest::waitFor([&] {
                                  return screen->modelPath().value_or(QString()) == model &&
                                         screen->garmentPath().value_or(QString()) == garment;
                              });
        return restored ? screen : nullptr;
    }
    // Counts what the fields themselves hold, not the paths the screen reports: 0 to 2 on the
    // try-on screen, at most 1 on recognition.
    static int fieldsWithFile(QWidget* screen)
    {
        int count = 0;
        for (auto* field : screen->findChildren<LibraryImageField*>()) {
            count += field->hasFile() ? 1 : 0;
        }
        return count;
    }
    // Only the image path is waited for before the screen is returned. The prompt is stored
    // exactly as given, blanks included, because some tests check how the screen trims it or
    // replaces an empty one.
    RecognizeScreen* openRecognize(const QString& image, Json prompt = "看看这是什么")
    {
        auto* screen = openRecognizeAt(
            saveRecord(TaskModule::recognize, Json{{"imageLocalPath", json::toStd(image)}, {"prompt", prompt}}));
        const bool restored =
            screen && uitest::waitFor([&] { return screen->imagePath().value_or(QString()) == image; });
        return restored ? screen : nullptr;
    }
    // An id opens the screen on that record, and nullopt opens it as a new task. It does not wait
    // for a record to be restored, so callers that need its contents must wait themselves.
    TryonScreen* openTryonAt(std::optional<QString> draft)
    {
        return host().openAt<TryonScreen>(QStringLiteral("/tryon"), std::move(draft));
    }
    RecognizeScreen* openRecognizeAt(std::optional<QString> draft)
    {
        return host().openAt<RecognizeScreen>(QStringLiteral("/recognize"), std::move(draft));
    }
    // Expects the screen to have a prompt field, so it must not be called on the try-on screen.
    static QString promptText(QWidget* screen) { return screen->findChild<PromptField*>()->text(); }

private Q_SLOTS:
    // QTest calls this before every test function and every data row, so request counts, scripted
    // answers and the fake clock start afresh. Exact counts in the tests depend on that.
    void init()
    {
        m_host = std::make_unique<ModuleTestHost>();
        QVERIFY(m_host->ready());
    }
    void cleanup()
    {
        // The pages are closed first and the event loop then runs for 50 ms, so deletions and
        // queued calls they leave behind are handled while the host and its server still exist.
        m_host->close();
        QTest::qWait(50);
        m_host.reset();
    }

    // ---- try-on ----

    void tryonMainPath()
    {
        const QString model = host().makePng("model.png", QColor(0xC0, 0x40, 0x40));
        const QString garment = host().makePng("garment.png", QColor(0x40, 0x40, 0xC0));
        // The size 300 by 400 is looked for in the result view later, which shows that the
        // downloaded picture itself was loaded.
        const QString out = host().makePng("out.png", QColor(0x20, 0xA0, 0x20), QSize(300, 400));
        scriptUploads();
        // The submit answer is only "queued", so the screen has to poll. The two answers below,
        // running and then completed, make exactly two polls with one delay between them.
        server().on("POST", "/api/v1/ai/tryon", answerWith(jobOf("queued")));
        server().onSequence(
            "GET", "/api/v1/ai/jobs/job-7",
            {answerWith(jobOf("running")),
             answerWith(jobOf("completed", Json{{"image_url", "/media/tryon-out.png"}, {"score", 0.5}}))});
        host().serveImage("/media/tryon-out.png", out);
        auto* screen = openTryon(model, garment);
        // Opening the screen may already have read the account, so the count is taken just before
        // the run and only its growth is checked at the end.
        const int meBefore = server().countOf("GET", "/api/v1/auth/me");

        uitest::click(uitest::button(screen, QStringLiteral("开始试衣")));
        // There is no waiting here: the button must carry the busy label and be disabled as soon
        // as the click returns, which keeps a second click from starting another run.
        QVERIFY(uitest::button(screen, QStringLiteral("处理中…")));
        QVERIFY(!uitest::button(screen, QStringLiteral("处理中…"))->isEnabled());
        QTRY_VERIFY(!screen->isBusy());
        QCOMPARE(shownError(screen), QString());

        // Model first, then the garment; the job names both uploads and the fixed category.
        QCOMPARE(uploadedNames(), QStringList({"model.png", "garment.png"}));
        const auto sent = server().requestsTo("POST", "/api/v1/ai/tryon");
        QCOMPARE(sent.size(), 1);
        const Json body = *sent[0].json;
        QCOMPARE(json::textOr(body, "model_image_url"), server().url() + "/media/up/model.png");
        QCOMPARE(json::textOr(body, "garment_image_url"), server().url() + "/media/up/garment.png");
        QCOMPARE(json::textOr(body, "category"), QStringLiteral("tops"));
        // The shared wait: at once, then after 4 s.
        QCOMPARE(server().countOf("GET", "/api/v1/ai/jobs/job-7"), 2);
        QCOMPARE(host().clock().delays(), QList<qint64>({4000}));

        // The downloaded image is shown whole, not the address or the raw text.
        auto* view = screen->findChild<TryonResultView*>();
        QVERIFY(view->isVisible());
        QVERIFY(view->path().contains(QStringLiteral("/images/tryon-")));
        // The picture may be loaded a little after the run ends, so its size is waited for.
        QTRY_COMPARE(view->image().size(), QSize(300, 400));
        QVERIFY(!uitest::hasText(screen, server().url() + "/media/tryon-out.png"));
        QVERIFY(!uitest::hasText(screen, QStringLiteral("score"), true));

        const auto record = stored(screen->draftId());
        QVERIFY(record);
        QCOMPARE(record->title(), QStringLiteral("旧任务"));  // a stored title stays
        QCOMPARE(*record->statusLine(), QStringLiteral("完成"));
        QVERIFY(!record->storedSummary());
        const Json& payload = record->payload();
        QStringList keys;
        // The keys are compared as an ordered list, so a missing, extra or moved key fails the
        // test. The payload type therefore has to keep insertion order.
        for (const auto& [key, value] : payload.items()) {
            keys << json::toQString(key);
        }
        QCOMPARE(keys, QStringList({"modelLocalPath", "garmentLocalPath", "resultUrl", "resultLocalPath", "raw"}));
        QCOMPARE(json::textOr(payload, "modelLocalPath"), model);
        QCOMPARE(json::textOr(payload, "resultUrl"), server().url() + "/media/tryon-out.png");
        QCOMPARE(json::textOr(payload, "resultLocalPath"), view->path());
        // The raw text prints keys and values without quotes and keeps the server's relative
        // address, while resultUrl above holds the full one.
        QCOMPARE(json::textOr(payload, "raw"), "{image_url: /media/tryon-out.png, score: 0.5}");
        QVERIFY(server().countOf("GET", "/api/v1/auth/me") > meBefore);
        QVERIFY(record->createdAt() == 1);
    }

    // Runs two screens in turn: one opened on a foreign record, which must stay empty and refuse
    // to start, and a new one filled through the picker, which must run to the end.
    void tryonNewTaskTitleAndCompletedAnswer()
    {
        // A record of another module under the id is ignored; the screen stays a new task.
        const QString model = host().makePng("m.png");
        const QString garment = host().makePng("g.png");
        scriptUploads();
        // The submit answer is already completed and its result has a note but no image_url, so
        // there is neither anything to poll for nor anything to download.
        server().on("POST", "/api/v1/ai/tryon", answerWith(jobOf("completed", Json{{"note", "模拟"}})));
        // The foreign payload uses the try-on key names and a real file, so a screen that read it
        // would fill a field and fail the count of 0 below.
        const QString otherId =
            saveRecord(TaskModule::txt2img, Json{{"modelLocalPath", json::toStd(model)}, {"garmentLocalPath", "x"}});
        auto* screen = openTryonAt(otherId);
        QTRY_VERIFY(screen->draftId() != otherId);
        QCOMPARE(fieldsWithFile(screen), 0);
        QCOMPARE(shownError(screen), QString());
        // With no image picked the start is refused before any upload, which the upload count of 0
        // confirms.
        uitest::click(uitest::button(screen, QStringLiteral("开始试衣")));
        QCOMPARE(shownError(screen), QStringLiteral("请先从模版库选择模特图和服装/场景图"));
        QCOMPARE(server().countOf("POST", "/api/v1/upload/image"), 0);

        // A new task, its images picked: a completed answer is not waited on; no image address
        // shows only the raw text; the record is titled with the time of its first save.
        auto* fresh = openTryonAt(std::nullopt);
        QVERIFY(fresh);
        // The fields are filled by their position, and the two path checks after the loop confirm
        // that the first is the model and the second the garment.
        const auto fields = fresh->findChildren<LibraryImageField*>();
        QCOMPARE(fields.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QTRY_VERIFY(fields[i]->isVisible());
            QVERIFY(videotest::pickLocalFile(host(), fields[i]->slot(), i == 0 ? model : garment));
        }
        QTRY_COMPARE(fresh->modelPath().value_or(QString()), model);
        QTRY_COMPARE(fresh->garmentPath().value_or(QString()), garment);
        uitest::click(uitest::button(fresh, QStringLiteral("开始试衣")));
        QTRY_VERIFY(!fresh->isBusy());
        QCOMPARE(server().countOf("GET", "/api/v1/ai/jobs/job-7"), 0);
        QVERIFY(!fresh->findChild<TryonResultView*>()->isVisible());
        QVERIFY(uitest::hasText(fresh, QStringLiteral("{note: 模拟}")));
        const auto record = stored(fresh->draftId());
        QVERIFY(record);
        QCOMPARE(record->title(), QStringLiteral("试衣 ") + ModuleTimeFormat::shortNow());
        // Having no image is stored in two ways: the address is an empty string, while the local
        // path is null. The type is checked first so that an empty text cannot stand for a missing
        // or null value.
        QVERIFY(record->payload().at("resultUrl").is_string());
        QCOMPARE(json::textOr(record->payload(), "resultUrl"), QString());
        QVERIFY(record->payload().at("resultLocalPath").is_null());
    }

    void otherModuleRecordIsLeftAlone_data()
    {
        QTest::addColumn<bool>("tryon");
        QTest::newRow("try-on") << true;
        QTest::newRow("recognition") << false;
    }
    // Opened on a record of another module, the screen is a new task under an id of its own:
    // its first save (after a run) creates that task and leaves the other record alone.
    void otherModuleRecordIsLeftAlone()
    {
        QFETCH(bool, tryon);
        scriptUploads();
        // Both endpoints are scripted whichever screen runs, with a completed job each, so one
        // test body serves both rows without polling.
        server().on("POST", "/api/v1/ai/tryon", answerWith(jobOf("completed", Json{{"note", "模拟"}})));
        server().on("POST", "/api/v1/ai/recognize", answerWith(jobOf("completed", Json{{"summary", "一只杯子"}})));
        const QString otherId = saveRecord(TaskModule::txt2img, Json{{"prompt", "别动我"}});
        // The whole record is kept as JSON, so a change to any stored value shows in the
        // comparison at the end.
        const Json before = stored(otherId)->toJson();
        const TaskModule module = tryon ? TaskModule::tryon : TaskModule::recognize;
        // The test holds the screen as a plain QWidget, so this lambda and the next cast it back.
        // The casts are valid only because the same flag chose which screen was opened.
        const auto draftId = [&](QWidget* screen) {
            return tryon ? static_cast<TryonScreen*>(screen)->draftId()
                         : static_cast<RecognizeScreen*>(screen)->draftId();
        };
        const auto busy = [&](QWidget* screen) {
            return tryon ? static_cast<TryonScreen*>(screen)->isBusy()
                         : static_cast<RecognizeScreen*>(screen)->isBusy();
        };
        QWidget* screen =
            tryon ? static_cast<QWidget*>(openTryonAt(otherId)) : static_cast<QWidget*>(openRecognizeAt(otherId));
        QVERIFY(screen);
        QTRY_VERIFY(draftId(screen) != otherId);
        // The new id must have the prefix of this screen's module, so it cannot be a variant of
        // the foreign id.
        QVERIFY(draftId(screen).startsWith(TaskModuleX::idPrefix(module) + QLatin1Char('-')));
        QCOMPARE(shownError(screen), QString());

        int picked = 0;
        for (auto* field : screen->findChildren<LibraryImageField*>()) {
            QTRY_VERIFY(field->isVisible());
            // Each field gets a file of its own, p1.png and then p2.png. The count checked below,
            // two for try-on and one for recognition, makes sure the loop really met the fields.
            QVERIFY(videotest::pickLocalFile(host(), field->slot(),
                                             host().makePng(QStringLiteral("p%1.png").arg(++picked))));
        }
        QCOMPARE(picked, tryon ? 2 : 1);
        QTRY_COMPARE(fieldsWithFile(screen), picked);
        // A prompt is typed only when the field is blank, so a default already in it is left as it
        // is.
        if (!tryon && promptText(screen).trimmed().isEmpty()) {
            uitest::typeText(screen->findChild<PromptField*>()->editor(), QStringLiteral("看看"));
        }
        uitest::click(uitest::button(screen, tryon ? QStringLiteral("开始试衣") : QStringLiteral("开始识图")));
        QTRY_VERIFY(!busy(screen));
        QCOMPARE(shownError(screen), QString());
        // The save may finish after the screen stops being busy, so the record is waited for
        // before its module is read.
        QTRY_VERIFY(stored(draftId(screen)));
        QCOMPARE(stored(draftId(screen))->module(), module);
        QVERIFY(stored(otherId)->toJson() == before);
    }

    void tryonDownloadFailureShowsTheAddress()
    {
        scriptUploads();
        // No image is served at this address, so the job succeeds but its download fails.
        server().on("POST", "/api/v1/ai/tryon", answerWith(jobOf("completed", Json{{"image_url", "/media/gone.png"}})));
        auto* screen = openTryon(host().makePng("m.png"), host().makePng("g.png"));
        uitest::click(uitest::button(screen, QStringLiteral("开始试衣")));
        QTRY_VERIFY(!screen->isBusy());
        // A failed download does not count as a failed run: no error is shown, the address appears
        // in place of the picture, and the record is saved with the address and a null local path.
        QCOMPARE(shownError(screen), QString());
        const QString url = server().url() + "/media/gone.png";
        QVERIFY(uitest::hasText(screen, url));
        QVERIFY(uitest::hasText(screen, "{image_url: /media/gone.png}"));
        const auto record = stored(screen->draftId());
        QCOMPARE(json::textOr(record->payload(), "resultUrl"), url);
        QVERIFY(record->payload().at("resultLocalPath").is_null());
    }

    // An empty expected text has two meanings. For the missing file, the test fills it in once the
    // path is known; for the dropped connection and the wrong shape, it only checks that some
    // error is shown.
    void tryonFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected");  // the message given to friendly
        QTest::newRow("failed without text") << "failed"
                                             << "failed";
        QTest::newRow("failed with text") << "failed-text"
                                          << "上游繁忙";
        QTest::newRow("times out") << "timeout"
                                   << "job_timeout";
        QTest::newRow("model file gone") << "missing-file"
                                         << "";
        QTest::newRow("server drops") << "drop"
                                      << "";
        QTest::newRow("answer not a map") << "bad-shape"
                                          << "";
    }
    void tryonFailures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        const QString model = host().makePng("m.png");
        const QString garment = host().makePng("g.png");
        const QString previous = host().makePng("previous.png");
        scriptUploads();
        // This is the normal submit answer. The "drop" and "bad-shape" branches script the same
        // endpoint again, and the later script has to win.
        server().on("POST", "/api/v1/ai/tryon", answerWith(jobOf("queued")));
        if (fault == "failed") {
            server().on("GET", "/api/v1/ai/jobs/job-7", answerWith(jobOf("failed")));
        } else if (fault == "failed-text") {
            server().on("GET", "/api/v1/ai/jobs/job-7", answerWith(jobOf("failed", nullptr, "上游繁忙")));
        } else if (fault == "timeout") {
            // The job never ends, so the run stops only when its own time limit is reached on the
            // fake clock.
            server().on("GET", "/api/v1/ai/jobs/job-7", answerWith(jobOf("running")));
        } else if (fault == "drop") {
            server().on("POST", "/api/v1/ai/tryon", FakeAnswer::dropsConnection());
        } else if (fault == "bad-shape") {
            server().on("POST", "/api/v1/ai/tryon", FakeAnswer::json(Json::array({1, 2})));
        }
        // The record already has a result, so the test can see both that the screen clears it and
        // that a failed run does not overwrite it on disk.
        const QString id = saveRecord(TaskModule::tryon, Json{{"modelLocalPath", json::toStd(model)},
                                                              {"garmentLocalPath", json::toStd(garment)},
                                                              {"resultUrl", "http://old/x.png"},
                                                              {"resultLocalPath", json::toStd(previous)},
                                                              {"raw", "旧结果"}});
        const Json before = stored(id)->toJson();
        auto* screen = openTryonAt(id);
        // The old result must be on screen before the run starts, otherwise the later check that
        // it is gone would pass without proving anything.
        QTRY_VERIFY(screen->findChild<TryonResultView*>()->isVisible());
        if (fault == "missing-file") {
            QFile::remove(model);
            // The field is built anew on the next change; the run still holds the path.
        }
        const qint64 start = host().clock().nowMs();
        uitest::click(uitest::button(screen, QStringLiteral("开始试衣")));
        // The timeout row goes through its whole wait with real requests, and only the delays are
        // faked. At 4 s a poll, 2400 s would take 600 requests, so the limit of 60 s of real time
        // is far above the usual one.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 60000);
        if (fault == "missing-file") {
            expected = QStringLiteral("文件不存在: ") + model;
        }
        const QString error = shownError(screen);
        QVERIFY(!error.isEmpty());
        if (!expected.isEmpty()) {
            QCOMPARE(error, friendly(expected));
        }
        if (fault == "timeout") {
            // The fake clock must have moved by at least 2,400,000 ms, or 40 minutes, which shows
            // that the run did not give up early.
            QVERIFY(host().clock().nowMs() - start >= 2400 * 1000);
        }
        // The shown result is cleared; the stored record keeps the previous one.
        QVERIFY(!screen->findChild<TryonResultView*>()->isVisible());
        QVERIFY(!uitest::hasText(screen, QStringLiteral("旧结果")));
        QVERIFY(stored(id)->toJson() == before);
        // Reopening shows the previous result again.
        host().close();
        auto* reopened = openTryonAt(id);
        QTRY_VERIFY(reopened->findChild<TryonResultView*>()->isVisible());
        QCOMPARE(reopened->findChild<TryonResultView*>()->path(), previous);
    }

    void tryonClearedFieldBlocksTheStart()
    {
        auto* screen = openTryon(host().makePng("m.png"), host().makePng("g.png"));
        // The clear badge of the first field.
        auto* field = screen->findChildren<LibraryImageField*>().first();
        QVERIFY(field->hasFile());
        QTRY_VERIFY(field->isVisible());
        auto* clear = uitest::button(field, QStringLiteral("清除"));
        QVERIFY(clear);
        uitest::click(clear);
        // openTryon filled both fields, so clearing one brings the count from 2 to 1. One image is
        // not enough: the start gives the same message as with none.
        QTRY_COMPARE(fieldsWithFile(screen), 1);
        uitest::click(uitest::button(screen, QStringLiteral("开始试衣")));
        QCOMPARE(shownError(screen), QStringLiteral("请先从模版库选择模特图和服装/场景图"));
    }

    void tryonClosedMidWaitSavesNothing()
    {
        const QString job = QStringLiteral("/api/v1/ai/jobs/job-7");
        scriptUploads();
        server().on("POST", "/api/v1/ai/tryon", answerWith(jobOf("queued")));
        // The job completes only once the page is gone, however fast the polls come.
        auto closed = std::make_shared<bool>(false);
        // The server keeps the handler until cleanup, after this function's locals are gone, so
        // the counters are shared pointers that the handler holds as well.
        auto polls = std::make_shared<int>(0);
        // Holds the number of the first poll answered with completed, or 0 before that. If polls 1
        // to 3 say running and the page is then closed, poll 4 completes, this becomes 4, and the
        // final count must still be 4.
        auto completedAt = std::make_shared<int>(0);
        server().onHandler("GET", job, [closed, polls, completedAt](const testing::RecordedRequest&) {
            ++*polls;
            if (!*closed) {
                return answerWith(jobOf("running"));
            }
            if (*completedAt == 0) {
                *completedAt = *polls;
            }
            return answerWith(jobOf("completed", Json{{"image_url", "/media/o.png"}}));
        });
        host().serveImage("/media/o.png", host().makePng("o.png"));
        // QPointer turns null when the screen is destroyed, which is how the test knows that the
        // page is really gone.
        QPointer<TryonScreen> screen = openTryon(host().makePng("m.png"), host().makePng("g.png"));
        const QString id = screen->draftId();
        const Json before = stored(id)->toJson();
        uitest::click(uitest::button(screen, QStringLiteral("开始试衣")));
        // At least one poll must have arrived before the page is closed, so that the close falls
        // in the middle of the wait.
        QTRY_VERIFY(server().countOf("GET", job) >= 1);
        host().close();
        QTRY_VERIFY(!screen);
        *closed = true;
        // The shared wait runs on to its end; then nothing is downloaded or saved.
        QTRY_VERIFY(*completedAt > 0);
        // The completed answer has to be delivered and handled first. Only then do the unchanged
        // poll count, the absent download and the unchanged record mean anything.
        QVERIFY(server().waitForAnswersTo("GET", job, *completedAt));
        host().settleAnswers();
        QCOMPARE(server().countOf("GET", job), *completedAt);
        QCOMPARE(server().countOf("GET", "/media/o.png"), 0);
        QVERIFY(stored(id)->toJson() == before);
    }

    void missingRecord_data()
    {
        QTest::addColumn<bool>("tryon");
        QTest::newRow("try-on") << true;
        QTest::newRow("recognition") << false;
    }
    // The id has the right form but nothing was ever saved under it. The screen must name it in
    // its error, and opening it must not create a record.
    void missingRecord()
    {
        QFETCH(bool, tryon);
        const QString id = TaskHistoryStore::newId(tryon ? TaskModule::tryon : TaskModule::recognize);
        QWidget* screen = tryon ? static_cast<QWidget*>(openTryonAt(id)) : static_cast<QWidget*>(openRecognizeAt(id));
        QTRY_COMPARE(shownError(screen), QStringLiteral("找不到历史任务：") + id);
        QVERIFY(!stored(id));
    }

    // The count is what the server says it cancelled, and the last column is the error line
    // afterwards: 0 puts a message there, while 1 or 2 clears the line.
    void stuckCancel_data()
    {
        QTest::addColumn<bool>("tryon");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("after");
        QTest::newRow("try-on, none cancelled") << true << 0 << "没有可取消的任务";
        QTest::newRow("try-on, two cancelled") << true << 2 << "";
        QTest::newRow("recognition, none cancelled") << false << 0 << "没有可取消的任务";
        QTest::newRow("recognition, one cancelled") << false << 1 << "";
    }
    void stuckCancel()
    {
        QFETCH(bool, tryon);
        QFETCH(int, count);
        QFETCH(QString, after);
        scriptUploads();
        // A 409 with the code user_busy is what brings up the cancel button, so the refusal is
        // produced by a real start and not set on the widget.
        const FakeAnswer busy =
            FakeAnswer::json(Json{{"detail", "请等待当前任务完成后再提交"}, {"code", "user_busy"}}, 409);
        server().on("POST", "/api/v1/ai/tryon", busy);
        server().on("POST", "/api/v1/ai/recognize", busy);
        server().on("POST", "/api/v1/ai/jobs/cancel-active", FakeAnswer::json(Json{{"ok", true}, {"count", count}}));
        QWidget* screen = tryon ? static_cast<QWidget*>(openTryon(host().makePng("m.png"), host().makePng("g.png")))
                                : static_cast<QWidget*>(openRecognize(host().makePng("i.png")));
        uitest::click(uitest::button(screen, tryon ? QStringLiteral("开始试衣") : QStringLiteral("开始识图")));
        auto* line = screen->findChild<StuckJobActions*>();
        // The line can be visible without offering to cancel, so both it and its button are waited
        // for.
        QTRY_VERIFY(line->isVisible() && line->cancelButton()->isVisible());
        uitest::click(line->cancelButton());
        QPushButton* confirm = nullptr;
        // The assignment sits inside the retried condition, so the search is repeated until the
        // confirming button exists. It starts at the host's root, as the confirmation need not be
        // inside the screen.
        QTRY_VERIFY((confirm = qobject_cast<QPushButton*>(uitest::button(host().root(), QStringLiteral("取消任务")))));
        uitest::click(confirm);
        QTRY_COMPARE(server().countOf("POST", "/api/v1/ai/jobs/cancel-active"), 1);
        QTRY_COMPARE(shownError(screen), after);
    }

    // ---- recognition ----

    void recognizeMainPath()
    {
        const QString image = host().makePng("cup.png");
        scriptUploads();
        // The summary has a line break, which must survive on screen and on disk. The tags beside
        // it are not expected to be shown.
        server().on("POST", "/api/v1/ai/recognize",
                    answerWith(jobOf("completed", Json{{"summary", "保温杯\n卖点：长效保温"}, {"tags", {"杯"}}})));
        // The blanks around the prompt are there to be trimmed: the field shows them as stored,
        // while the request and the saved record hold the text without them.
        auto* screen = openRecognize(image, "  看看这是什么  ");
        QCOMPARE(promptText(screen), QStringLiteral("  看看这是什么  "));
        uitest::click(uitest::button(screen, QStringLiteral("开始识图")));
        QVERIFY(uitest::button(screen, QStringLiteral("识别中…")));
        QTRY_VERIFY(!screen->isBusy());
        QCOMPARE(shownError(screen), QString());
        QCOMPARE(uploadedNames(), QStringList({"cup.png"}));
        const auto sent = server().requestsTo("POST", "/api/v1/ai/recognize");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(json::textOr(*sent[0].json, "image_url"), server().url() + "/media/up/cup.png");
        QCOMPARE(json::textOr(*sent[0].json, "prompt"), QStringLiteral("看看这是什么"));
        QVERIFY(uitest::hasText(screen, QStringLiteral("保温杯\n卖点：长效保温")));

        const auto record = stored(screen->draftId());
        QCOMPARE(*record->storedSummary(), QStringLiteral("保温杯\n卖点：长效保温"));
        QCOMPARE(*record->statusLine(), QStringLiteral("完成"));
        QCOMPARE(json::textOr(record->payload(), "imageLocalPath"), image);
        QCOMPARE(json::textOr(record->payload(), "prompt"), QStringLiteral("看看这是什么"));
        // The summary is held once, as the record's own.
        QVERIFY(!record->payload().contains("summary"));

        // Reopened: image, prompt and the saved text.
        host().close();
        auto* reopened = openRecognizeAt(screen->draftId());
        QTRY_VERIFY(uitest::hasText(reopened, QStringLiteral("保温杯\n卖点：长效保温")));
        // The run saved the trimmed prompt over the padded one, so the blanks do not come back.
        QCOMPARE(promptText(reopened), QStringLiteral("看看这是什么"));
        QCOMPARE(reopened->imagePath().value_or(QString()), image);
    }

    // Closing the page while its call is on its way: the answer that comes after shows,
    // saves and re-reads nothing.
    void recognizeClosedMidRunSavesNothing()
    {
        scriptUploads();
        QPointer<RecognizeScreen> screen = openRecognize(host().makePng("cup.png"));
        QVERIFY(screen);
        const QString id = screen->draftId();
        const Json before = stored(id)->toJson();
        // The handler runs when the request has arrived but is not yet answered, so closing the
        // page here places the close exactly in the middle of the call.
        server().onHandler("POST", "/api/v1/ai/recognize", [this](const testing::RecordedRequest&) {
            host().close();
            // Widgets removed with deleteLater wait for the event loop. Sending those events now
            // destroys the page before the answer leaves the server.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return answerWith(jobOf("completed", Json{{"summary", "迟到的结果"}}));
        });
        const int me = server().countOf("GET", "/api/v1/auth/me");
        uitest::click(uitest::button(screen, QStringLiteral("开始识图")));
        QTRY_VERIFY(!screen);
        // Once the answer is sent, both its handling and any background work are allowed to
        // finish, so a late save or account read would be caught by the checks below.
        QVERIFY(server().waitForAnswersTo("POST", "/api/v1/ai/recognize", 1));
        host().settleAnswers();
        testing::settleBackgroundWork();
        QVERIFY(stored(id)->toJson() == before);
        QCOMPARE(server().countOf("GET", "/api/v1/auth/me"), me);
    }

    // The rows cover the order in which the text is chosen: the summary if there is one, even a
    // number, so 42 becomes "42"; otherwise the whole result; and without a result the whole job.
    // The job travels as JSON text and is parsed again in the test.
    void recognizeTakesTheAnswerAsFinal_data()
    {
        QTest::addColumn<QByteArray>("job");
        QTest::addColumn<QString>("shown");
        QTest::newRow("queued, result without summary")
            << QByteArray(jobOf("queued", Json{{"labels", {"杯", "钢"}}}).dump().c_str()) << "{labels: [杯, 钢]}";
        QTest::newRow("running, no result")
            << QByteArray(jobOf("running").dump().c_str()) << "{id: job-7, status: running}";
        QTest::newRow("summary is a number")
            << QByteArray(jobOf("completed", Json{{"summary", 42}}).dump().c_str()) << "42";
    }
    void recognizeTakesTheAnswerAsFinal()
    {
        QFETCH(QByteArray, job);
        QFETCH(QString, shown);
        scriptUploads();
        server().on("POST", "/api/v1/ai/recognize", answerWith(Json::parse(job.toStdString())));
        auto* screen = openRecognize(host().makePng("i.png"));
        uitest::click(uitest::button(screen, QStringLiteral("开始识图")));
        QTRY_VERIFY(!screen->isBusy());
        // Unlike try-on, recognition never polls, even when the job is answered as queued or
        // running.
        QCOMPARE(server().countOf("GET", "/api/v1/ai/jobs/job-7"), 0);
        QVERIFY(uitest::hasText(screen, shown));
        // Whatever text was shown is also stored as the record's summary, including the printed
        // result or job.
        QCOMPARE(*stored(screen->draftId())->storedSummary(), shown);
    }

    void recognizePrompts()
    {
        // A stored empty prompt keeps the default; an emptied field is sent as "".
        scriptUploads();
        server().on("POST", "/api/v1/ai/recognize", answerWith(jobOf("completed", Json{{"summary", "好"}})));
        auto* screen = openRecognize(host().makePng("i.png"), "");
        QCOMPARE(promptText(screen), QString::fromUtf8(RecognizeScreen::kDefaultPrompt));
        auto* editor = screen->findChild<PromptField*>()->editor();
        editor->setFocus();
        // The default text is deleted and three blanks are typed, which trim to nothing. The
        // default must not be put back when the request is built.
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, QStringLiteral("   "));
        uitest::click(uitest::button(screen, QStringLiteral("开始识图")));
        QTRY_VERIFY(!screen->isBusy());
        const Json body = *server().requestsTo("POST", "/api/v1/ai/recognize").first().json;
        // The prompt must be sent as an empty string, so the type is checked before the text to
        // rule out null.
        QVERIFY(body.at("prompt").is_string());
        QCOMPARE(json::textOr(body, "prompt"), QString());
    }

    void recognizeFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected");
        QTest::newRow("failed without text") << "failed"
                                             << "failed";
        QTest::newRow("failed with text") << "failed-text"
                                          << "识别服务不可用";
        QTest::newRow("image file gone") << "missing-file"
                                         << "";
        QTest::newRow("upload refused") << "upload-500"
                                        << "";
        QTest::newRow("no image") << "no-image"
                                  << "请先从模版库选择要识别的图片";
    }
    void recognizeFailures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        const QString image = host().makePng("i.png");
        scriptUploads();
        // The failed job is the answer to the request itself, since recognition does not poll.
        // Rows that fail before this request do not depend on it.
        server().on("POST", "/api/v1/ai/recognize",
                    answerWith(fault == "failed-text" ? jobOf("failed", nullptr, "识别服务不可用") : jobOf("failed")));
        if (fault == "upload-500") {
            // Replaces the handler set by scriptUploads, so the run fails at the upload and must
            // still show an error, although the answer is HTML and not JSON.
            server().on("POST", "/api/v1/upload/image", FakeAnswer::html(500, "<html>oops</html>"));
        }
        const QString id = saveRecord(
            TaskModule::recognize,
            Json{{"imageLocalPath", fault == "no-image" ? Json() : Json(json::toStd(image))}, {"prompt", "p"}},
            QStringLiteral("旧的识别结果"));
        const Json before = stored(id)->toJson();
        auto* screen = openRecognizeAt(id);
        // The old text has to be on screen first, so that its later absence shows it was cleared.
        QTRY_VERIFY(uitest::hasText(screen, QStringLiteral("旧的识别结果")));
        if (fault == "missing-file") {
            QFile::remove(image);
            expected = QStringLiteral("文件不存在: ") + image;
        }
        uitest::click(uitest::button(screen, QStringLiteral("开始识图")));
        QTRY_VERIFY(!screen->isBusy());
        const QString error = shownError(screen);
        QVERIFY(!error.isEmpty());
        // Without an image the run never starts: nothing is uploaded, the old text stays, and the
        // message is shown exactly as written. In the other rows a run has begun, so the old text
        // is gone from the screen even though the run failed.
        if (fault == "no-image") {
            QCOMPARE(error, expected);
            QCOMPARE(server().countOf("POST", "/api/v1/upload/image"), 0);
            QVERIFY(uitest::hasText(screen, QStringLiteral("旧的识别结果")));
        } else {
            if (!expected.isEmpty()) {
                QCOMPARE(error, friendly(expected));
            }
            QVERIFY(!uitest::hasText(screen, QStringLiteral("旧的识别结果")));
        }
        // A failure must leave the record as it was, so reopening it brings the old text back in
        // every row.
        QVERIFY(stored(id)->toJson() == before);
        host().close();
        auto* reopened = openRecognizeAt(id);
        QTRY_VERIFY(uitest::hasText(reopened, QStringLiteral("旧的识别结果")));
    }
};

// The test class is declared in this .cpp file, so its moc output has to be included after it;
// without that the Q_OBJECT members would be undefined at link time.
QTEST_MAIN(TestTryonRecognize)
#include "test_tryon_recognize.moc"
