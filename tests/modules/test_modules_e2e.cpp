// The module screens end to end against dev_cloud run as its own process: inputs, the job,
// the result on screen, the history record on disk and reopening the draft, with the UI
// thread never blocked for more than 50 ms.

#include "core/app_config.h"
#include "core/local_prefs.h"
#include "app/app_router.h"
#include "app/corvanta_app.h"
#include "features/img2img/img2img_screen.h"
#include "features/recognize/recognize_screen.h"
#include "features/tryon/tryon_result_view.h"
#include "features/tryon/tryon_screen.h"
#include "features/lipsync/lipsync_screen.h"
#include "features/txt2img/txt2img_screen.h"
#include "services/auth_user_notifier.h"
#include "services/task_history_store.h"
#include "support/coro_test.h"
#include "support/dev_cloud_process.h"
#include "support/fake_clock.h"
#include "support/scripted_file_open_dialog.h"
#include "support/temp_data_root.h"
#include "support/test_clips.h"
#include "support/test_files.h"
#include "support/ui/hosted_app.h"
#include "widgets/library_image_field.h"
#include "widgets/module_screen/prompt_field.h"
#include "widgets/module_screen/result_card.h"
#include "../ui/ui_helpers.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

// Each test drives one generation screen through its real widgets while the requests go to a local
// server process that init() starts afresh. The flow is mostly the same: open() reaches the screen
// through the router, the inputs come from typing, from pickLocalImage() or from a draft file
// written beforehand, a button starts the job, and the test waits until isBusy() clears. It then
// compares what the screen shows with the JSON under historyFile() and opens the same id again to
// see the state restored. The fields depend on one another, so init() builds them in order and
// cleanup() releases them explicitly, starting with the window.
class TestModulesE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempDataRoot> m_home;
    // Working directory handed to the server process, so it has to outlive m_cloud. It is new for
    // each test, which lets the same e-mail be registered again every time.
    std::unique_ptr<QTemporaryDir> m_state;
    std::unique_ptr<testing::DevCloudProcess> m_cloud;
    std::unique_ptr<testing::FakeClock> m_clock;
    std::unique_ptr<ProviderContainer> m_container;
    // Shared with the container, which hands it to the app as the system file dialog, while the
    // tests keep this handle to queue the answers.
    std::shared_ptr<testing::ScriptedFileOpenDialog> m_files;
    // Built on *m_container, so it has to be destroyed before the container.
    std::unique_ptr<testing::HostedApp> m_hosted;

    // The screen of `route`, reached through the router as the rail and the history do.
    template <typename Screen> Screen* open(const QString& route, std::optional<QString> draft = std::nullopt)
    {
        // With draft "abc" the route "/tryon" becomes "/tryon?draft=abc"; without one it is used
        // as it stands. The cast below gives null when the router has landed on a page of another
        // type, so the template argument must match the route.
        m_hosted->app().router().go(draft ? route + QStringLiteral("?draft=") + *draft : route);
        return qobject_cast<Screen*>(m_hosted->app().currentPage());
    }

    // A local image picked into the field as a user does: the slot, then "仅用本机文件（不入库）"
    // in the picker, then the file in the system dialog.
    bool pickLocalImage(LibraryImageField* field, const QString& file)
    {
        // The answer is queued before the first click, because the dialog is scripted and must
        // already have its file when the picker asks for one.
        m_files->answers.append(file);
        uitest::click(field->slot());
        QAbstractButton* useLocal = nullptr;
        // The picker's button does not have to exist right after the click, so it is polled for.
        // The search starts at the app's root rather than at the field, since the picker is not
        // assumed to be a child of the field.
        if (!uitest::waitFor([&] {
                return (useLocal = uitest::button(&m_hosted->app(), QStringLiteral("仅用本机文件（不入库）")));
            })) {
            return false;
        }
        // Returning true means only that the click was sent. The field takes the path later, which
        // is why callers follow up with QTRY_COMPARE on the screen's own path.
        uitest::click(useLocal);
        return true;
    }
    QString colourPng(const QString& name, QColor color)
    {
        // A plain 3:4 portrait picture. Callers pass different colours for different roles, so the
        // files differ in content as well as in name.
        QImage image(300, 400, QImage::Format_RGB32);
        image.fill(color);
        const QString path = m_home->path(name);
        image.save(path);
        return path;
    }

    QString historyFile(const QString& id) const
    {
        // The folder is named after the account's e-mail, so this literal must stay equal to the
        // address registered in init(). The file is named after the draft id, for example
        // "<id>.json".
        return m_home->dataRoot() + QStringLiteral("/history/e2e@example.cn/") + id + QStringLiteral(".json");
    }

private Q_SLOTS:
    // The order matters: the data root comes before anything that may store files, and the server
    // before the API base that points at it. The dialog override comes before the app is built,
    // and the account before the window, so the app starts signed in.
    void init()
    {
        m_home = std::make_unique<testing::TempDataRoot>();
        m_state = std::make_unique<QTemporaryDir>();
        m_cloud = std::make_unique<testing::DevCloudProcess>(QStringLiteral(DEV_CLOUD_EXE), m_state->path());
        // An empty base URL means that the server did not come up; its log is printed as the
        // failure message.
        QVERIFY2(!m_cloud->baseUrl().isEmpty(), qPrintable(m_cloud->log()));
        AppConfig::overrideApiBaseForTesting(m_cloud->baseUrl());
        m_clock = std::make_unique<testing::FakeClock>();
        m_container = std::make_unique<ProviderContainer>();
        m_files = std::make_shared<testing::ScriptedFileOpenDialog>();
        // Replaces the real system dialog, which would otherwise wait for a person.
        m_container->overrideWithValue<FileOpenDialog>(fileOpenDialogProvider, m_files);
        auto& account = m_container->read(authUserProvider);
        // Registers against the running server. The state check after it stops the test here if no
        // user came back, instead of letting it fail later on a missing shell.
        testing::await(account.registerAccount("e2e@example.cn", "secret1", "E2E"));
        QVERIFY(account.state().has_value());
        m_hosted = std::make_unique<testing::HostedApp>(*m_container);
        QVERIFY(m_hosted->waitExposed());
        // The shell appears some time after the window does, so it is polled for. The tests
        // navigate only after this point.
        QTRY_VERIFY(m_hosted->app().shell());
    }

    void cleanup()
    {
        // The window goes first because its widgets use the container, the clock and the server.
        // The short wait lets the event loop handle what the closing left behind while those still
        // exist.
        m_hosted.reset();
        QTest::qWait(50);
        // Signing out is awaited while the container and the temporary data root are still there,
        // so no session is carried into the next test.
        testing::await(LocalPrefs::clearAuth());
        m_container.reset();
        m_clock.reset();
        // The override is global to the process and names a server that is about to stop, so it is
        // removed before m_cloud is released.
        AppConfig::overrideApiBaseForTesting(std::nullopt);
        m_cloud.reset();
        m_state.reset();
        m_home.reset();
    }

    void txt2imgFromPromptToReopenedDraft()
    {
        auto* screen = open<Txt2ImgScreen>(QStringLiteral("/txt2img"));
        // Lets the new page settle before the stall checker starts, so the 50 ms limit measures
        // the job and not the building of the screen.
        QTest::qWait(100);
        testing::EventLoopChecker checker(50);
        QPlainTextEdit* editor = screen->promptField()->editor();
        // Clears whatever prompt the screen starts with. Without it the typed text would be mixed
        // with the old one, and the summary comparison below would fail.
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, "a lighthouse at dusk");
        uitest::click(uitest::button(screen, QStringLiteral("16:9")));
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        // Checked without waiting: the screen has to turn busy inside the click itself. This also
        // gives the wait below its meaning, as it would pass at once on a screen that had not
        // started yet.
        QVERIFY(screen->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 30000);
        QVERIFY2(!screen->errorText(), qPrintable(screen->errorText().value_or(QString())));
        // The label combines the ratio just chosen with the size setting, which the test leaves as
        // it was.
        QTRY_VERIFY(uitest::hasText(screen, QStringLiteral("16:9 · 1K")));
        QVERIFY(uitest::hasText(screen, QStringLiteral("完成（已保存到本地与历史）")));
        // Checked before this test decodes the image itself on the UI thread.
        QVERIFY2(!checker.busyStalled(), qPrintable(QString::number(checker.longestBusyMs())));
        QCOMPARE(screen->results().size(), 1);
        const QString path = *screen->results().first().localPath;
        // A 16:9 picture with a long side of 1024 is 1024 * 9 / 16 = 576 high, so this shows that
        // the chosen ratio reached the server and the saved file.
        QCOMPARE(QImage(path).size(), QSize(1024, 576));

        const QString id = screen->draftId();
        // Read straight from disk, not through the store, so the test sees what was really
        // written. The summary is the prompt, and localPath must name the very file the screen
        // shows.
        const auto stored = json::parse(testing::readFile(historyFile(id)));
        QVERIFY(stored);
        QCOMPARE(json::textOr(*stored, "module"), QStringLiteral("txt2img"));
        QCOMPARE(json::textOr(*stored, "summary"), QStringLiteral("a lighthouse at dusk"));
        QCOMPARE(json::textOr(*stored, "localPath"), path);

        // Restoring runs asynchronously after navigation, so prompt and results are compared only
        // once isRestoring() has cleared.
        auto* again = open<Txt2ImgScreen>(QStringLiteral("/txt2img"), id);
        QTRY_VERIFY(!again->isRestoring());
        QCOMPARE(again->promptField()->text(), QStringLiteral("a lighthouse at dusk"));
        QCOMPARE(again->results().size(), 1);
        QCOMPARE(again->results().first().localPath, std::optional<QString>(path));
        QTRY_VERIFY(uitest::hasText(again, QStringLiteral("生成结果（1）")));
    }

    void img2imgFromReferencesToReopenedDraft()
    {
        // Two references kept in a draft, as the picker leaves them.
        QStringList refs;
        for (const QColor color : {QColor(Qt::red), QColor(Qt::blue)}) {
            QImage image(300, 400, QImage::Format_RGB32);
            image.fill(color);
            // The number is taken before the append, so the files are ref-0.png and ref-1.png.
            refs << m_home->path(QStringLiteral("ref-%1.png").arg(refs.size()));
            QVERIFY(image.save(refs.last()));
        }
        // The id comes from the store itself, so the record written here is found under the same
        // name the screen will look for.
        const QString id = TaskHistoryStore::newId(TaskModule::img2img);
        // Title, status and summary start blank, so the values found in the file after the job can
        // only have come from the run.
        Json record{{"id", json::toStd(id)}, {"module", "img2img"}, {"createdAt", 1},
                    {"updatedAt", 1},        {"title", ""},         {"statusLine", nullptr},
                    {"summary", nullptr},    {"pinnedAt", 0},       {"imagePaths", json::fromStringList(refs)}};
        testing::writeFile(historyFile(id), json::dumpPretty(record));
        auto* screen = open<Img2ImgScreen>(QStringLiteral("/img2img"), id);
        QTRY_VERIFY(!screen->isRestoring());
        // The order counts too: the list has to come back exactly as it was written.
        QCOMPARE(screen->imagePaths(), refs);
        testing::EventLoopChecker checker(50);
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 30000);
        QVERIFY2(!screen->errorText(), qPrintable(screen->errorText().value_or(QString())));
        QTRY_VERIFY(uitest::hasText(screen, QStringLiteral("生成结果（1）")));
        QVERIFY2(!checker.busyStalled(), qPrintable(QString::number(checker.longestBusyMs())));
        QCOMPARE(screen->results().size(), 1);
        const QString path = *screen->results().first().localPath;
        QVERIFY(!QImage(path).isNull());
        const auto stored = json::parse(testing::readFile(historyFile(id)));
        // This module's summary gives the number of pictures made, unlike txt2img, where it is the
        // prompt. The references must still be in the record after the job has rewritten it.
        QCOMPARE(json::textOr(*stored, "summary"), QStringLiteral("已生成 1 张"));
        QCOMPARE(json::textOr(*stored, "title"), QStringLiteral("图生图 9:16 · 1K"));
        QCOMPARE((*stored)["imagePaths"].size(), size_t(2));

        auto* again = open<Img2ImgScreen>(QStringLiteral("/img2img"), id);
        QTRY_VERIFY(!again->isRestoring());
        QCOMPARE(again->imagePaths(), refs);
        QCOMPARE(again->results().size(), 1);
        QCOMPARE(again->status().value_or(QString()), QStringLiteral("完成（已保存到本地与历史）"));
    }

    void jobWithoutMediaShowsTheNote()
    {
        // Declared before the reply so that it is destroyed after it. A manager owns its replies
        // as children, and in the reverse order the reply would be deleted twice.
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(m_cloud->baseUrl() + QStringLiteral("/debug/next-job")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        std::unique_ptr<QNetworkReply> reply(network.post(request, QByteArray(R"({"fault": "nomedia"})")));
        // The request has to be complete before the job starts, because it tells the server how to
        // treat the next job. Starting earlier could let the job run normally.
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        auto* screen = open<Txt2ImgScreen>(QStringLiteral("/txt2img"));
        uitest::click(uitest::button(screen, QStringLiteral("开始生成")));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 30000);
        QVERIFY2(!screen->errorText(), qPrintable(screen->errorText().value_or(QString())));
        QCOMPARE(screen->results().size(), 1);
        // The job counts as a success with one result, but that result has no file. The card
        // therefore shows the server's note and offers no button for opening a file.
        QVERIFY(!screen->results().first().localPath);
        QTRY_VERIFY(uitest::hasText(screen, QStringLiteral("dev_cloud: 模拟模式，未生成媒体")));
        auto* card = screen->findChild<ResultCard*>();
        QVERIFY(card && !card->button(QStringLiteral("系统打开")));
    }

    void tryonFromPickedImagesToReopenedDraft()
    {
        const QString model = colourPng(QStringLiteral("model.png"), Qt::red);
        const QString garment = colourPng(QStringLiteral("garment.png"), Qt::blue);
        auto* screen = open<TryonScreen>(QStringLiteral("/tryon"));
        // The fields are told apart by position only: index 0 is the model picture and index 1 the
        // garment. Changing their order on the screen breaks this test.
        QVERIFY(pickLocalImage(screen->findChildren<LibraryImageField*>().at(0), model));
        QTRY_COMPARE(screen->modelPath().value_or(QString()), model);
        QVERIFY(pickLocalImage(screen->findChildren<LibraryImageField*>().at(1), garment));
        QTRY_COMPARE(screen->garmentPath().value_or(QString()), garment);
        // The screen knowing the path is not enough; the field itself must also show a file before
        // the job is started and the stall checker runs.
        QTRY_COMPARE(screen->findChildren<LibraryImageField*>().at(1)->hasFile(), true);

        testing::EventLoopChecker checker(50);
        uitest::click(uitest::button(screen, QStringLiteral("开始试衣")));
        QVERIFY(screen->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 30000);
        QVERIFY2(!screen->errorText(), qPrintable(screen->errorText().value_or(QString())));
        auto* view = screen->findChild<TryonResultView*>();
        QVERIFY(view->isVisible());
        // Visibility alone does not prove a picture, as the view loads its image afterwards. The
        // stall check follows this wait, so it covers the loading too.
        QTRY_VERIFY(!view->image().isNull());
        QVERIFY2(!checker.busyStalled(), qPrintable(QString::number(checker.longestBusyMs())));
        const QString resultPath = view->path();
        // The result must be a copy inside the data root, not the server's address; the record
        // keeps both, as resultLocalPath and resultUrl.
        QVERIFY(resultPath.startsWith(m_home->dataRoot() + QStringLiteral("/images/tryon-")));

        const QString id = screen->draftId();
        const auto stored = json::parse(testing::readFile(historyFile(id)));
        QVERIFY(stored);
        QCOMPARE(json::textOr(*stored, "module"), QStringLiteral("tryon"));
        QVERIFY(json::textOr(*stored, "title").startsWith(QStringLiteral("试衣 ")));
        QCOMPARE(json::textOr(*stored, "statusLine"), QStringLiteral("完成"));
        QCOMPARE(json::textOr(*stored, "modelLocalPath"), model);
        QCOMPARE(json::textOr(*stored, "garmentLocalPath"), garment);
        QCOMPARE(json::textOr(*stored, "resultLocalPath"), resultPath);
        QVERIFY(json::textOr(*stored, "resultUrl").startsWith(m_cloud->baseUrl() + QStringLiteral("/media/")));

        // Going to the start page leaves the try-on screen, so the next open() has to bring
        // everything back from the draft.
        open<QWidget>(QStringLiteral("/"));
        auto* again = open<TryonScreen>(QStringLiteral("/tryon"), id);
        QTRY_VERIFY(again->findChild<TryonResultView*>()->isVisible());
        QCOMPARE(again->findChild<TryonResultView*>()->path(), resultPath);
        QCOMPARE(again->modelPath().value_or(QString()), model);
    }

    void recognizeFromPickedImageToReopenedDraft()
    {
        const QString image = colourPng(QStringLiteral("product.png"), QColor(0x20, 0xA0, 0x60));
        auto* screen = open<RecognizeScreen>(QStringLiteral("/recognize"));
        QVERIFY(pickLocalImage(screen->findChild<LibraryImageField*>(), image));
        QTRY_COMPARE(screen->imagePath().value_or(QString()), image);
        testing::EventLoopChecker checker(50);
        uitest::click(uitest::button(screen, QStringLiteral("开始识图")));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 30000);
        QVERIFY2(!screen->errorText(), qPrintable(screen->errorText().value_or(QString())));
        QVERIFY2(!checker.busyStalled(), qPrintable(QString::number(checker.longestBusyMs())));

        const QString id = screen->draftId();
        const auto stored = json::parse(testing::readFile(historyFile(id)));
        QVERIFY(stored);
        QCOMPARE(json::textOr(*stored, "module"), QStringLiteral("recognize"));
        // The prompt was not touched in this test, so the default one has to be in the record.
        QCOMPARE(json::textOr(*stored, "prompt"), QString::fromUtf8(RecognizeScreen::kDefaultPrompt));
        // The text comes from the server, so it is not spelled out here. It is read from the
        // record and then looked for on the screen, which ties the two together.
        const QString summary = json::textOr(*stored, "summary");
        QVERIFY(!summary.isEmpty());
        QVERIFY(uitest::hasText(screen, summary));
        QCOMPARE(json::textOr(*stored, "imageLocalPath"), image);

        open<QWidget>(QStringLiteral("/"));
        auto* again = open<RecognizeScreen>(QStringLiteral("/recognize"), id);
        QTRY_VERIFY(uitest::hasText(again, summary));
        QCOMPARE(again->imagePath().value_or(QString()), image);
    }

    void lipsyncFromDraftToReopenedResult()
    {
        const QString video = m_home->path(QStringLiteral("person.mp4"));
        testing::makeClip(video, 180, 320, 1, true);
        // A second of silence as a 16 kHz mono WAV.
        const QString voice = m_home->path(QStringLiteral("voice.wav"));
        QByteArray wav("RIFF");
        // One second at 16,000 samples a second with 2 bytes each: 16,000 * 2 = 32,000 bytes.
        const quint32 dataBytes = 32000;
        // WAV numbers are little-endian whatever the machine is. The value 16, for example,
        // becomes the bytes 10 00 00 00 in hex.
        const auto le32 = [](quint32 v) {
            QByteArray bytes(4, '\0');
            qToLittleEndian(v, bytes.data());
            return bytes;
        };
        // The RIFF size leaves out its own first 8 bytes. What remains before the samples is 4 for
        // "WAVE", 8 + 16 for the format chunk and 8 for the data chunk's header, 36 in all, giving
        // 32,036 here.
        wav += le32(36 + dataBytes) + QByteArray("WAVEfmt ") + le32(16);
        wav += QByteArray::fromHex("01000100803e0000007d00000200100064617461") + le32(dataBytes) +
               QByteArray(dataBytes, '\0');
        testing::writeFile(voice, wav);
        const QString id = TaskHistoryStore::newId(TaskModule::lipsync);
        // Both media files, the speech and the language come from the draft, so this test needs
        // neither picker nor typing.
        Json record{{"id", json::toStd(id)},
                    {"module", "lipsync"},
                    {"createdAt", 1},
                    {"updatedAt", 1},
                    {"title", ""},
                    {"statusLine", nullptr},
                    {"summary", nullptr},
                    {"pinnedAt", 0},
                    {"videoLocalPath", json::toStd(video)},
                    {"voiceLocalPath", json::toStd(voice)},
                    {"speech", "hello there"},
                    {"lang", "en"}};
        testing::writeFile(historyFile(id), json::dumpPretty(record));
        auto* screen = open<LipsyncScreen>(QStringLiteral("/lipsync"), id);
        QTRY_VERIFY(!screen->isRestoring());
        testing::EventLoopChecker checker(50);
        uitest::click(uitest::button(screen, QStringLiteral("开始对口型")));
        // Twice the time the other tests allow for their jobs.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 60000);
        QVERIFY2(!screen->errorText(), qPrintable(screen->errorText().value_or(QString())));
        QVERIFY2(!checker.busyStalled(), qPrintable(QString::number(checker.longestBusyMs())));
        const QString film = screen->resultLocalPath().value_or(QString());
        // The file is probed for a video stream, so a saved file of some other kind does not pass.
        // This comes after the stall check, which keeps the test's own probing out of the
        // measurement.
        QVERIFY(testing::probeClip(film).hasVideo);
        QVERIFY(uitest::hasText(screen, QStringLiteral("生成结果")));
        const auto stored = json::parse(testing::readFile(historyFile(id)));
        QCOMPARE(json::textOr(*stored, "statusLine"), QStringLiteral("对口型完成"));
        QCOMPARE(json::textOr(*stored, "resultLocalPath"), film);
        QVERIFY(json::textOr(*stored, "title").startsWith(QStringLiteral("对口型 ")));

        auto* again = open<LipsyncScreen>(QStringLiteral("/lipsync"), id);
        QTRY_VERIFY(!again->isRestoring());
        QCOMPARE(again->resultLocalPath(), std::optional<QString>(film));
        // The inputs must survive the job as well as the result: the record was rewritten on
        // completion and still has to hold the speech and the language.
        QCOMPARE(again->speechField()->text(), QStringLiteral("hello there"));
        QCOMPARE(again->lang(), QStringLiteral("en"));
    }
};

// Supplies main() and runs every test slot between its own init() and cleanup(). The moc include
// after it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestModulesE2e)
#include "test_modules_e2e.moc"
