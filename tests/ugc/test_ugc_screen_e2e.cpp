// The studio page against the stand-in cloud running as its own process: from the material
// pictures to the film on screen by the page's own buttons, the record on disk, and the
// page reopened from its draft id. The UI thread never works 50 ms without a break.

#include "app/app_router.h"
#include "app/corvanta_app.h"
#include "core/app_config.h"
#include "core/local_prefs.h"
#include "core/provider_container.h"
#include "features/ugc/ugc_asset_card.h"
#include "features/ugc/ugc_film_card.h"
#include "features/ugc/ugc_materials_card.h"
#include "features/ugc/ugc_media_thumb.h"
#include "features/ugc/ugc_screen.h"
#include "features/ugc/ugc_status_banner.h"
#include "features/ugc/ugc_step_card.h"
#include "features/ugc/ugc_studio_state.h"
#include "services/api_service.h"
#include "services/auth_user_notifier.h"
#include "services/media_cache.h"
#include "services/task_history_store.h"
#include "services/ugc_history_store.h"
#include "support/brisk_clock.h"
#include "support/coro_test.h"
#include "support/dev_cloud_process.h"
#include "support/scripted_file_open_dialog.h"
#include "support/temp_data_root.h"
#include "support/test_clips.h"
#include "support/ui/hosted_app.h"
#include "utils/ffmpeg_bin.h"
#include "widgets/captioned_field.h"
#include "widgets/captioned_text_box.h"
#include "widgets/library_picker_dialog.h"
#include "../ui/ui_helpers.h"

#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// The account the test registers and works under. The same address picks the history folder later,
// so the record is looked up where the signed-in page stores it.
const QString kEmail = QStringLiteral("studio-page@example.cn");

}  // namespace

// One slot carries the whole journey, because each stage needs what the stage before it left on
// the page. The two static helpers hold the input steps, so every click goes through the same
// wait.
class TestUgcScreenE2e : public QObject {
    Q_OBJECT

    // Clicks as a user does: in a turn of the event loop after the work of the last input.
    static void clickAfterTick(testing::EventLoopChecker& checker, QWidget* widget)
    {
        QVERIFY(checker.waitForTick());
        uitest::click(widget);
    }

    // Picks a local file through the card's library picker, as the user does.
    static bool pick(CorvantaApp& app, testing::EventLoopChecker& checker, testing::ScriptedFileOpenDialog& files,
                     UgcAssetCard* card, const QString& path)
    {
        // Queued before the first click: the scripted file dialog must already hold its answer
        // when the local-file button asks for a path.
        files.answers.append(path);
        clickAfterTick(checker, card);
        LibraryPickerDialog* picker = nullptr;
        // The condition also assigns, so the dialog found by the last poll is the one used below.
        // After ten seconds without a dialog the helper gives false and the caller's QVERIFY
        // reports it.
        if (!QTest::qWaitFor([&] { return (picker = app.findChild<LibraryPickerDialog*>()) != nullptr; }, 10000)) {
            return false;
        }
        // The button is found by its exact label, so a changed label ends here with false rather
        // than with a click on nothing.
        QAbstractButton* local = uitest::button(picker, QStringLiteral("仅用本机文件（不入库）"));
        if (!local) {
            return false;
        }
        clickAfterTick(checker, local);
        // Waits until the dialog is gone. The next pick searches the app for the same type and
        // could otherwise take this closing dialog for its own.
        return QTest::qWaitFor([&] { return app.findChild<LibraryPickerDialog*>() == nullptr; }, 10000);
    }

private Q_SLOTS:
    void pageFromMaterialsToFilmAndBack()
    {
        // The order of these locals matters: they are destroyed in reverse, so the cloud process
        // ends before its state folder is deleted, and the data root goes last.
        testing::TempDataRoot home;
        QTemporaryDir state;
        QTemporaryDir materials;
        testing::DevCloudProcess cloud(QStringLiteral(DEV_CLOUD_EXE), state.path(), 1);
        QVERIFY2(!cloud.baseUrl().isEmpty(), qPrintable(cloud.log()));
        // The overrides are static and outlast every object here, so they come before the
        // configuration is loaded and are taken back at the end of the slot.
        AppConfig::overrideApiBaseForTesting(cloud.baseUrl());
        FfmpegBin::overrideProgramDirForTesting(QStringLiteral(CORVANTA_RUNTIME_DIR));
        testing::await(AppConfig::load());
        // Starts signed out, so that the account registered below is the only one the page can run
        // under.
        testing::await(LocalPrefs::clearAuth());
        testing::BriskClock clock;
        auto files = std::make_shared<testing::ScriptedFileOpenDialog>();

        const QString model = materials.filePath("model.png");
        // A new QImage has undefined pixels, so each picture is filled before it is saved. One is
        // upright (320 by 480) and the other square.
        QImage person(320, 480, QImage::Format_RGB32);
        person.fill(Qt::darkRed);
        person.save(model);
        const QString product = materials.filePath("product.png");
        QImage cup(400, 400, QImage::Format_RGB32);
        cup.fill(Qt::darkYellow);
        cup.save(product);
        const QString voice = materials.filePath("voice.m4a");
        testing::makeClip(voice, 64, 64, 0.5, true);

        QString draftId;
        {
            // This block ends the hosted app and then its container before the overrides are taken
            // back below, so no page still runs while they change.
            ProviderContainer container;
            // The scripted dialog stands in for the system's file dialog, which a test could not
            // operate. It is set before the app is hosted on this container.
            container.overrideWithValue<FileOpenDialog>(fileOpenDialogProvider, files);
            testing::await(container.read(authUserProvider).registerAccount(kEmail, "secret1", "S"), 20000);
            testing::HostedApp hosted(container);
            QVERIFY(hosted.waitExposed());
            CorvantaApp& app = hosted.app();
            QTRY_VERIFY(app.shell());
            // The first network download and image decode load their plugins once; that cost is
            // the process's, not the page's, so it happens before the UI thread is watched.
            {
                MediaCache cache;
                const QString uploaded = testing::await(container.read(apiServiceProvider).ensureRemoteImage(product));
                QVERIFY(!QImage(testing::await(cache.downloadImage(uploaded, "warm-up"))).isNull());
            }

            app.router().go(QStringLiteral("/ugc"));
            UgcScreen* screen = nullptr;
            // The macro evaluates its condition again and again, so the assignment inside it
            // leaves the page that was finally found in the variable.
            QTRY_VERIFY((screen = qobject_cast<UgcScreen*>(app.currentPage())));
            draftId = screen->state().draftId();
            // Created only after the warm-up, so its measurements start with the page. The 50 is
            // the limit in milliseconds that busyStalled() is asked about at the end.
            testing::EventLoopChecker checker(50);

            QTRY_VERIFY(!screen->makingPage());
            qInfo("after the page is made: %lld ms", checker.longestBusyMs());
            UgcMaterialsCard* card = screen->materials();
            card->productName()->field()->setFocus();
            // One character per turn of the event loop, ten in all, so the work behind each
            // keystroke is measured by itself and not as one long input.
            for (const QChar c : QStringLiteral("保温杯 Thermo")) {
                QVERIFY(checker.waitForTick());
                uitest::typeText(card->productName()->field(), QString(c));
            }
            qInfo("after the typing: %lld ms", checker.longestBusyMs());
            QVERIFY(pick(app, checker, *files, card->modelCard(), model));
            QVERIFY(pick(app, checker, *files, card->productCard(), product));
            QVERIFY(pick(app, checker, *files, card->voiceCard(), voice));
            qInfo("after the picks: %lld ms", checker.longestBusyMs());
            clickAfterTick(checker, card->fusionCard());
            // Both halves are needed: the analysis button shows that the result arrived, and the
            // busy test that the stage has ended and the next click will not be refused.
            QTRY_VERIFY_WITH_TIMEOUT(card->analysisButton()->isVisible() && !screen->state().aiBusy(), 60000);
            QVERIFY2(!screen->state().errorText, qPrintable(screen->state().errorText.value_or("")));
            QVERIFY(card->fusionCard()->previewBadge()->isVisible());

            qInfo("after the fusion: %lld ms", checker.longestBusyMs());
            // Two steps, because a film needs at least two step videos before the merge accepts
            // them.
            clickAfterTick(checker, screen->toolbarButton(QStringLiteral("+ 人物分镜")));
            clickAfterTick(checker, screen->toolbarButton(QStringLiteral("+ 产品特写")));
            clickAfterTick(checker, screen->toolbarButton(QStringLiteral("生成段落脚本")));
            // Waits for the work to begin first. Straight after the click the page may not be busy
            // yet, and the wait for its end would then pass before anything ran.
            QTRY_VERIFY_WITH_TIMEOUT(screen->state().aiBusy(), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(!screen->state().aiBusy(), 90000);
            QVERIFY2(!screen->state().errorText, qPrintable(screen->state().errorText.value_or("")));
            qInfo("after the scripts: %lld ms", checker.longestBusyMs());
            // Each step is finished before the next is touched, since a stage refuses to start
            // while other AI work runs. The count of thumbs goes from 1, the first frame made
            // along with the scripts, to 3 with the video and the dub.
            for (UgcStepCard* step : screen->stepCards()) {
                QVERIFY(!step->speechBox()->text().isEmpty());
                QCOMPARE(step->thumbs().size(), 1);
                clickAfterTick(checker, step->videoButton());
                QTRY_VERIFY_WITH_TIMEOUT(step->hasVideo() && !screen->state().aiBusy(), 90000);
                QVERIFY2(!step->view().step.error, qPrintable(step->view().step.error.value_or("")));
                clickAfterTick(checker, step->dubButton());
                QTRY_VERIFY_WITH_TIMEOUT(step->hasDub() && !screen->state().aiBusy(), 90000);
                QCOMPARE(step->thumbs().size(), 3);
                QCOMPARE(step->dubButton()->text(), QStringLiteral("重新配音"));
            }
            qInfo("after the videos and dubs: %lld ms", checker.longestBusyMs());
            QVERIFY(screen->toolbarButton(QStringLiteral("合并成片"))->isEnabled());
            clickAfterTick(checker, screen->toolbarButton(QStringLiteral("合并成片")));
            QTRY_VERIFY_WITH_TIMEOUT(screen->filmCard()->isVisible() && !screen->state().aiBusy(), 120000);
            QVERIFY2(!screen->state().errorText, qPrintable(screen->state().errorText.value_or("")));
            const QString film = *screen->state().mergedUrl;
            const testing::ClipInfo clip = testing::probeClip(film);
            QVERIFY(clip.hasVideo && clip.hasAudio);
            QCOMPARE(screen->filmCard()->view().mergedUrl, film);

            // Both figures are logged, but only the work figure is judged by the check that
            // follows.
            qInfo("longest UI-thread stall: %lld ms of work, %lld ms wall clock", checker.longestBusyMs(),
                  checker.longestStallMs());
            QVERIFY2(!checker.busyStalled(), qPrintable(QString("UI thread busy %1 ms").arg(checker.longestBusyMs())));

            // The record on disk, under the user's folder.
            const QString file = TaskHistoryStore::historyDir(kEmail) + QLatin1Char('/') + draftId + ".json";
            // A new store for each call loads the record by id and account, so the comparison is
            // with the stored draft and not with the fields of the open page.
            const auto stored = [&] { return testing::await(UgcHistoryStore().load(draftId, kEmail)); };
            // The page stores its draft after a delay, hence the wait. The file is tested first,
            // then the load, and only then the film's address, so an absent record is never
            // dereferenced.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(file) && stored() && stored()->mergedUrl == film, 5000);
            QCOMPARE(stored()->title, QStringLiteral("保温杯 Thermo"));
            QCOMPARE(stored()->steps.size(), 2);

            // Reopened from its draft id, the page draws the same storyboard and film.
            app.router().go(QStringLiteral("/"));
            // The old page must be gone before the draft is opened, or the next wait would find
            // the same page again and prove nothing about restoring.
            QTRY_VERIFY(!qobject_cast<UgcScreen*>(app.currentPage()));
            app.router().go(QStringLiteral("/ugc?draft=") + draftId);
            QTRY_VERIFY((screen = qobject_cast<UgcScreen*>(app.currentPage())));
            // The fields are filled while the draft is being restored, so none of them is compared
            // before this flag falls.
            QTRY_VERIFY(!screen->state().restoring);
            QCOMPARE(screen->state().draftId(), draftId);
            QCOMPARE(screen->headerTrailingText(), QStringLiteral("保温杯 Thermo"));
            QCOMPARE(screen->stepCards().size(), 2);
            QCOMPARE(screen->stepCards().at(1)->thumbs().size(), 3);
            QVERIFY(screen->filmCard()->isVisible());
            QCOMPARE(screen->filmCard()->view().mergedUrl, film);
            QCOMPARE(screen->materials()->voiceCard()->footerLine(), QStringLiteral("voice.m4a"));
        }
        // Sign-in and overrides are kept outside the objects of this slot, so they are put back by
        // hand.
        testing::await(LocalPrefs::clearAuth());
        AppConfig::overrideApiBaseForTesting(std::nullopt);
        FfmpegBin::overrideProgramDirForTesting(QString());
    }
};

QTEST_MAIN(TestUgcScreenE2e)
#include "test_ugc_screen_e2e.moc"
