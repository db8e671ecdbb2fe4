// The UGC studio page, hosted as in the app, driven by clicks and typing against the fake
// cloud and the fake clock.

#include "features/ugc/ugc_asset_card.h"
#include "features/ugc/ugc_film_card.h"
#include "features/ugc/ugc_locale_stages.h"
#include "features/ugc/ugc_materials_card.h"
#include "features/ugc/ugc_media_thumb.h"
#include "features/ugc/ugc_screen.h"
#include "features/ugc/ugc_status_banner.h"
#include "features/ugc/ugc_step_card.h"
#include "features/ugc/ugc_studio_state.h"
#include "modules/module_test_host.h"
#include "modules/video_module_helpers.h"
#include "services/data_root.h"
#include "services/ugc_history_store.h"
#include "support/background_work.h"
#include "support/fake_audio_player.h"
#include "support/fake_audio_player_service.h"
#include "support/fake_video_player.h"
#include "support/fake_video_player_service.h"
#include "support/held_file.h"
#include "support/test_clips.h"
#include "support/test_files.h"
#include "studio_drafts.h"
#include "ugc_studio_cloud.h"
#include "theme/corvanta_theme.h"
#include "utils/ffmpeg_bin.h"
#include "widgets/captioned_field.h"
#include "widgets/captioned_text_box.h"
#include "widgets/dialog_title_row.h"
#include "widgets/local_path_line.h"
#include "widgets/module_page_header.h"
#include "widgets/notice_overlay.h"
#include "widgets/overlay_dialog.h"
#include "widgets/prefer_local_image.h"
#include "widgets/range_slider.h"
#include "widgets/stuck_job_actions.h"
#include "widgets/video_preview_dialog.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsEffect>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

using modtest::ModuleTestHost;
using testing::FakeAnswer;
using ugctest::StudioCloud;

namespace {

// Opens the real studio page in a hosted app, presses its controls, and checks the widgets, the
// studio state, the requests the fake server saw and the drafts in the history store. Most cases
// save a draft first, open the page on its id, act, and then wait for the page or the stored
// record to catch up. Work runs in the background, so a claim that nothing happened is checked
// only after pending work has been settled. The address here is shared by the fake cloud and the
// store; a draft saved under another one would not be found by these helpers.
const QString kEmail = QStringLiteral("a@b.c");

// Walks the dialogs in child order and keeps the last visible one, so a confirmation opened over a
// preview is found instead of the preview once it comes later in that order. Gives null when no
// dialog is visible, which is what the waits for a closed dialog test for.
QWidget* shownDialogBox(QWidget* root)
{
    QWidget* box = nullptr;
    for (OverlayDialog* dialog : root->findChildren<OverlayDialog*>()) {
        if (dialog->isVisible()) {
            box = dialog->box();
        }
    }
    return box;
}

// Null both when no dialog is shown and when the one found is of another kind, because
// qobject_cast passes null through and refuses a wrong type.
VideoPreviewDialog* shownPreview(QWidget* root) { return qobject_cast<VideoPreviewDialog*>(shownDialogBox(root)); }

// The file a preview plays, as its path line shows it.
QString previewedPath(VideoPreviewDialog* preview)
{
    auto* line = preview->findChild<LocalPathLine*>();
    // A preview without a path line gives an empty string, so a comparison fails with a readable
    // value instead of a crash.
    return line ? line->shownText() : QString();
}

QString noticeText(QWidget* root)
{
    // The page may have no notice at the moment; an empty text then lets the QTRY checks keep
    // polling until one appears.
    NoticeOverlay* notice = NoticeOverlay::current(root);
    return notice ? notice->text() : QString();
}

}  // namespace

// Qt Test runs init and cleanup around each test function and each data row, so every row gets its
// own server, data folder and page. The objects depend on one another: the cloud is built on the
// host's server and the media folder, which is why both ends of their lives follow a fixed order.
class TestUgcScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<ModuleTestHost> m_host;
    // The folder handed to the studio cloud on construction; it is released after the cloud.
    std::unique_ptr<QTemporaryDir> m_media;
    std::unique_ptr<StudioCloud> m_cloud;
    // Created before the host and released after it, so the fake player service covers the page's
    // whole life.
    std::unique_ptr<testing::FakeAudioPlayerService> m_audio;

    // This accessor and the two below dereference without a check, so they are valid only between
    // init and the resets in cleanup.
    ModuleTestHost& host() { return *m_host; }
    StudioCloud& cloud() { return *m_cloud; }
    QWidget* root() { return host().root(); }

    // Opens the page and comes back when its cards are made and the restore is over, so callers
    // can index step cards at once. Without a draft id the page starts a new task. It can give
    // null when the host opens no page, which several callers check first.
    UgcScreen* open(std::optional<QString> draft = std::nullopt)
    {
        auto* screen = host().openAt<UgcScreen>(QStringLiteral("/ugc"), std::move(draft));
        // The materials card comes in a turn after the page, the restore after it.
        if (screen &&
            !QTest::qWaitFor(
                [screen] { return !screen->makingPage() && !screen->state().restoring && !screen->makingStepCards(); },
                5000)) {
            // qFail records the failure but does not leave the function, so the caller still
            // receives the screen after a timeout.
            QTest::qFail("the studio page did not finish its making and restore", __FILE__, __LINE__);
        }
        return screen;
    }
    QString image(const QString& name, QColor color = QColor(0x0F, 0x76, 0x6E)) { return host().makePng(name, color); }
    // A stored draft of `steps` steps with scripts and local first frames (and, with
    // `videos`, a step video on each); gives its id.
    QString storeDraft(int steps, bool videos, std::optional<QString> film = std::nullopt)
    {
        // The draft's local files and media addresses come from the host and the cloud of the
        // current case, so its id is of no use after cleanup.
        UgcDraft draft = ugctest::studioDraft(host(), cloud(), steps, videos);
        draft.mergedUrl = film;
        // The save is awaited, so the record is on disk when the id is returned and a page can be
        // opened on it straight away.
        testing::await(UgcHistoryStore().save(draft, kEmail));
        return draft.id;
    }
    // Reads the record anew on each call and gives nullopt when there is none. Callers inside a
    // QTRY check test the optional first; those that dereference it directly rely on an earlier
    // save.
    std::optional<UgcDraft> stored(const QString& id) { return testing::await(UgcHistoryStore().load(id, kEmail)); }

    // Picks a local file through the material card's library picker.
    bool pickInto(UgcAssetCard* card, const QString& path)
    {
        // Suits the model, product and voice cards, whose tap opens the picker. The fusion card's
        // tap starts a generation instead, so its library pick goes through pickThrough and a
        // separate button.
        return pickThrough([card] { card->tap(); }, path);
    }
    // Picks a local file through the library picker that `openPicker` opens.
    bool pickThrough(const std::function<void()>& openPicker, const QString& path)
    {
        // The answer is queued before anything opens, because the file dialog takes it as soon as
        // the picker's local-file button is clicked.
        host().fileDialog().answers.append(path);
        openPicker();
        LibraryPickerDialog* picker = nullptr;
        // The picker appears some turns after the press, so it is polled for up to 5 s; a timeout
        // gives false and the caller's QVERIFY reports it.
        if (!QTest::qWaitFor([&] { return (picker = root()->findChild<LibraryPickerDialog*>()) != nullptr; }, 5000)) {
            return false;
        }
        QAbstractButton* local = uitest::button(picker, QStringLiteral("仅用本机文件（不入库）"));
        if (!local) {
            return false;
        }
        uitest::click(local);
        // Success means the picker has gone again, so callers can check the chosen path right
        // after this returns true.
        return QTest::qWaitFor([&] { return root()->findChild<LibraryPickerDialog*>() == nullptr; }, 5000);
    }
    void screenshot(const QString& name)
    {
        // Gives late layout, image loading and repaints time to reach the screen before the
        // picture is taken.
        QTest::qWait(300);
        QVERIFY(host().hosted().save(QStringLiteral(CORVANTA_SCREENSHOT_DIR), name));
    }

private Q_SLOTS:
    void init()
    {
        // The order follows the dependencies: the audio service before the page's host, and the
        // cloud last because it needs the host's server and the media folder.
        m_audio = std::make_unique<testing::FakeAudioPlayerService>();
        m_host = std::make_unique<ModuleTestHost>();
        m_media = std::make_unique<QTemporaryDir>();
        m_cloud = std::make_unique<StudioCloud>(host().server(), m_media->path(), kEmail);
        // Points at the real ffmpeg, which the trim cases use to cut real clips. One case swaps in
        // its own folder, and cleanup undoes either.
        FfmpegBin::overrideProgramDirForTesting(QStringLiteral(CORVANTA_RUNTIME_DIR));
    }
    void cleanup()
    {
        // The page is closed while the server and the cloud still exist, and the short wait lets
        // the work that the closing sets off run against them.
        m_host->close();
        QTest::qWait(50);
        // The server goes first: a request still arriving calls the studio cloud's handlers.
        m_host.reset();
        m_cloud.reset();
        m_media.reset();
        m_audio.reset();
        FfmpegBin::overrideProgramDirForTesting(QString());
    }

    // Follows a new task's record through three stages: an untouched page writes no file, a typed
    // product name creates one, and clearing the name again writes the emptied value.
    void newPageIsEmptyAndSavesOnceItHoldsSomething()
    {
        UgcScreen* screen = open();
        QVERIFY(screen);
        QCOMPARE(screen->header()->title(), QStringLiteral("UGC 视频"));
        QCOMPARE(screen->headerTrailingText(), QStringLiteral("自动保存中"));
        QVERIFY(screen->emptyStoryboardCard()->isVisible());
        QVERIFY(uitest::hasText(screen, QStringLiteral("尚无分镜。"), true));
        QVERIFY(screen->stepCards().isEmpty());
        QVERIFY(!screen->filmCard()->isVisible());
        QVERIFY(!screen->mergeHint()->isVisible());
        QVERIFY(!screen->banner()->isVisible());
        // With no steps there is nothing to merge, yet the script button stays enabled; the two do
        // not share a condition.
        QVERIFY(!screen->toolbarButton(QStringLiteral("合并成片"))->isEnabled());
        QVERIFY(screen->toolbarButton(QStringLiteral("生成段落脚本"))->isEnabled());
        QCOMPARE(screen->languageBox()->currentText(), QStringLiteral("English"));
        QCOMPARE(screen->languageBox()->count(), 6);
        UgcAssetCard* fusion = screen->materials()->fusionCard();
        QCOMPARE(fusion->actionText(), QStringLiteral("生成"));
        QCOMPARE(fusion->footerLine(), QStringLiteral("生成或从库选择"));
        QVERIFY(!fusion->previewBadge()->isVisible());
        QVERIFY(!screen->materials()->saveFusionButton()->isVisible());
        QVERIFY(!screen->materials()->analysisButton()->isVisible());
        QCOMPARE(screen->materials()->fusionReq()->text(), QStringLiteral("自然融合"));
        screenshot(QStringLiteral("ugc-empty"));

        const QString id = screen->state().draftId();
        // The absence of a file proves something only once the autosave has run and its background
        // work is done. Checked earlier, it would pass merely because the save was still to come.
        QTRY_VERIFY(!screen->state().autosavePending());
        testing::settleBackgroundWork();
        QVERIFY(!QFile::exists(host().historyFile(id)));
        QLineEdit* name = screen->materials()->productName()->field();
        name->setFocus();
        uitest::typeText(name, QStringLiteral(" 保温杯 "));
        // The typed name has a space at both ends. The header and the record's title show it
        // trimmed, while productName keeps the text as typed, so the field comes back as the user
        // left it.
        QCOMPARE(screen->headerTrailingText(), QStringLiteral("保温杯"));
        QTRY_VERIFY(QFile::exists(host().historyFile(id)));
        QCOMPARE(stored(id)->title, QStringLiteral("保温杯"));
        QCOMPARE(stored(id)->productName, QStringLiteral(" 保温杯 "));
        // Emptied again, the stored task is written empty rather than left as it was.
        name->selectAll();
        QTest::keyClick(name, Qt::Key_Delete);
        // The record already exists here with the old name, so the wait is for its content to
        // change and not for the file.
        QTRY_VERIFY(stored(id) && stored(id)->productName.isEmpty());
    }

    // From the materials to the film, every stage started from its button.
    void mainPathFromMaterialsToFilm()
    {
        // The page is opened without a draft, so whatever the later stages need has to come from
        // the stage before: picks, fusion, steps, scripts with frames, videos, film.
        UgcScreen* screen = open();
        UgcMaterialsCard* materials = screen->materials();
        uitest::typeText(materials->productName()->field(), QStringLiteral("保温杯"));
        QVERIFY(pickInto(materials->modelCard(), image("model.png", Qt::darkRed)));
        QVERIFY(pickInto(materials->productCard(), image("product.png", Qt::darkBlue)));
        // The footer shows the bare file name although the state holds the full path.
        QCOMPARE(materials->modelCard()->footerLine(), QStringLiteral("model.png"));
        QCOMPARE(materials->modelCard()->actionText(), QStringLiteral("重选"));
        QVERIFY(materials->modelCard()->previewBadge()->isVisible());

        // One tap runs two jobs in a row, the fusion and then the visual analysis, as the list of
        // job kinds below confirms.
        materials->fusionCard()->tap();
        QTRY_VERIFY(screen->materials()->analysisButton()->isVisible());
        // The analysis button comes with the fusion image and may show while the analysis still
        // runs. Waiting for the end of the work is what makes the list of kinds and the banner
        // final.
        QTRY_VERIFY(!screen->state().aiBusy());
        QCOMPARE(cloud().kinds(), QStringList({"fusion", "analyze"}));
        QCOMPARE(materials->fusionCard()->actionText(), QStringLiteral("重生成"));
        QVERIFY(materials->fusionCard()->previewBadge()->isVisible());
        QVERIFY(materials->saveFusionButton()->isVisible());
        QCOMPARE(materials->analysisButton()->text(), QStringLiteral("查看视觉分析"));
        QCOMPARE(
            screen->banner()->text(),
            QStringLiteral("融合图与视觉分析完成。请用右上角「+ 人物分镜 / + 产品特写」添加分镜，再生成段落脚本。"));

        // Adding a step is done within the click, so the cards are counted right after it without
        // a wait.
        uitest::click(screen->toolbarButton(QStringLiteral("+ 人物分镜")));
        uitest::click(screen->toolbarButton(QStringLiteral("+ 产品特写")));
        QCOMPARE(screen->stepCards().size(), 2);
        QVERIFY(!screen->emptyStoryboardCard()->isVisible());
        QCOMPARE(screen->stepCards().at(1)->modelText(), QStringLiteral("产品特写"));
        QCOMPARE(screen->stepCards().at(1)->numberText(), QStringLiteral("2"));
        QVERIFY(screen->mergeHint()->isVisible());
        QCOMPARE(screen->mergeHint()->text(),
                 QStringLiteral("合并成片需每段有视频（当前 0/2）。有配音用配音版，否则用原视频。"));

        // This press also runs more than its label says: it writes the speeches and then makes the
        // first frame of each step, and the banner text waited for belongs to that second part.
        uitest::click(screen->toolbarButton(QStringLiteral("生成段落脚本")));
        QTRY_COMPARE(screen->banner()->text(),
                     QStringLiteral("首帧已生成。可对单段重新生成首帧，或点「生成本步视频」。"));
        QTRY_VERIFY(!screen->state().aiBusy());
        UgcStepCard* first = screen->stepCards().at(0);
        QCOMPARE(first->speechBox()->text(), QStringLiteral("口播 1"));
        // Thumbnails and path lines share one order: the first frame at 0 and the original video
        // at 1. Here only the frame exists; after the step video there are two.
        QCOMPARE(first->thumbs().size(), 1);
        QCOMPARE(first->thumbs().at(0)->label(), QStringLiteral("首帧"));
        QCOMPARE(first->frameButton()->text(), QStringLiteral("重新生成首帧"));
        QCOMPARE(first->pickButton()->text(), QStringLiteral("更换首帧图"));
        QVERIFY(!first->dubButton()->isVisible());
        QCOMPARE(first->pathLines().size(), 1);
        QVERIFY(first->pathLines().at(0).startsWith(QStringLiteral("首帧：")));

        // One step at a time, because a running stage disables the video buttons of the other
        // cards. The wait therefore asks for both the video and the end of the work.
        for (int i = 0; i < 2; ++i) {
            uitest::click(screen->stepCards().at(i)->videoButton());
            QTRY_VERIFY(screen->stepCards().at(i)->hasVideo() && !screen->state().aiBusy());
        }
        QCOMPARE(first->thumbs().size(), 2);
        QCOMPARE(first->thumbs().at(1)->label(), QStringLiteral("原视频"));
        QVERIFY(first->dubButton()->isVisible());
        QCOMPARE(first->dubButton()->text(), QStringLiteral("配音"));
        QCOMPARE(first->noteText(), QStringLiteral("本段将用原视频合并成片。配音后会优先用配音版。"));
        // With 2 of 2 steps holding a video the count in the hint has nothing left to say, and the
        // merge button takes over.
        QVERIFY(!screen->mergeHint()->isVisible());
        QVERIFY(screen->toolbarButton(QStringLiteral("合并成片"))->isEnabled());

        uitest::click(screen->toolbarButton(QStringLiteral("合并成片")));
        // Merging handles real clips, so it gets 60 s instead of the 5 s a plain QTRY check
        // allows.
        QTRY_VERIFY_WITH_TIMEOUT(screen->filmCard()->isVisible(), 60000);
        QTRY_VERIFY(!screen->state().aiBusy());
        // The pulse ends with the work, at full strength.
        QVERIFY(!screen->banner()->isPulsing());
        QCOMPARE(screen->banner()->opacity(), 1.0);
        QVERIFY(QFileInfo::exists(*screen->state().mergedUrl));
        QCOMPARE(screen->filmCard()->thumb()->label(), QStringLiteral("成片预览"));
        QVERIFY(screen->filmCard()->mergeButton()->isVisible());
        // The film's poster is the last step's first frame.
        QCOMPARE(screen->filmCard()->thumb()->picture()->source(), *screen->state().steps.last()->firstFrameLocalPath);
        // The film card and the last step's thumbnails in view.
        screen->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly)->ensureWidgetVisible(screen->filmCard());
        screenshot(QStringLiteral("ugc-results"));
        // The film's path reaches the record through the autosave, some time after the page
        // already shows it.
        QTRY_COMPARE(stored(screen->state().draftId())->mergedUrl, screen->state().mergedUrl);
    }

    // What the page shows while a stage runs: only the texts, previews and "示例" stay usable.
    void busyLocksTheActions()
    {
        const QString id = storeDraft(2, true);
        UgcScreen* screen = open(id);
        // The submit is left unanswered, so the stage stays busy for the rest of the case and no
        // check below races against its end.
        cloud().nextSubmit(QStringLiteral("step"), FakeAnswer::neverAnswers());
        uitest::click(screen->stepCards().at(1)->videoButton());
        QTRY_VERIFY(screen->state().aiBusy());
        UgcStepCard* working = screen->stepCards().at(1);
        UgcStepCard* other = screen->stepCards().at(0);
        // Only the card whose video is being made changes its button text; the other is disabled
        // but keeps its label.
        QCOMPARE(working->videoButton()->text(), QStringLiteral("视频生成中…"));
        QCOMPARE(other->videoButton()->text(), QStringLiteral("生成本步视频"));
        for (UgcStepCard* card : {working, other}) {
            // The buttons are of different classes, and a braced list needs one element type,
            // hence the casts.
            for (QWidget* button :
                 {static_cast<QWidget*>(card->frameButton()), static_cast<QWidget*>(card->pickButton()),
                  static_cast<QWidget*>(card->otherButton()), static_cast<QWidget*>(card->videoButton()),
                  static_cast<QWidget*>(card->deleteButton())}) {
                QVERIFY(!button->isEnabled());
            }
            // The prompt and the speech remain editable on both cards, including the one whose
            // video is being made.
            QVERIFY(card->promptButton()->isEnabled());
            QVERIFY(card->speechBox()->box()->isEnabled());
        }
        for (const QString& text : {QStringLiteral("+ 人物分镜"), QStringLiteral("+ 产品特写"),
                                    QStringLiteral("生成段落脚本"), QStringLiteral("合并成片")}) {
            QVERIFY2(!screen->toolbarButton(text)->isEnabled(), qPrintable(text));
        }
        QVERIFY(screen->toolbarButton(QStringLiteral("示例"))->isEnabled());
        QVERIFY(!screen->languageBox()->isEnabled());
        QVERIFY(!screen->materials()->pickFusionButton()->isEnabled());
        // Typing and looking at results stay possible, and so does storing the fusion image in the
        // library: none of these depends on the running stage.
        QVERIFY(screen->materials()->productName()->field()->isEnabled());
        QVERIFY(screen->materials()->analysisButton()->isEnabled());
        QVERIFY(screen->materials()->saveFusionButton()->isVisible());
        QVERIFY(screen->materials()->saveFusionButton()->isEnabled());
        QVERIFY(screen->materials()->fusionCard()->previewBadge()->isVisible());
        QVERIFY(screen->materials()->fusionCard()->previewBadge()->isEnabled());
        for (UgcStepCard* card : {working, other}) {
            QVERIFY(!card->dubButton()->isEnabled());
            QVERIFY(!card->originalButton()->isEnabled());
            for (UgcMediaThumb* thumb : card->thumbs()) {
                QVERIFY(thumb->isEnabled());
            }
        }
        QVERIFY(screen->banner()->isBusy());
        QVERIFY(screen->banner()->isPulsing());
        // The pulse fades the banner's own painting, never below 0.55.
        QTRY_VERIFY(screen->banner()->opacity() < 0.8);
        QVERIFY(screen->banner()->opacity() >= 0.55);
        // A material card's tap does nothing while busy.
        screen->materials()->modelCard()->tap();
        // Whatever the tap would start has had its turns.
        testing::settleBackgroundWork();
        QVERIFY(!root()->findChild<LibraryPickerDialog*>());
        screenshot(QStringLiteral("ugc-busy"));
    }

    // A stage's download note ends with its download: the banner does not go on saying
    // it while the next step's job runs.
    void downloadNoteEndsWithItsDownload_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("note");
        QTest::newRow("step video") << true << QStringLiteral("视频已生成，正在下载到本地…");
        QTest::newRow("first frame") << false << QStringLiteral("首帧已生成，正在保存到本地…");
    }
    // The first step runs to its end, so its note must have been shown and then replaced. The
    // second step's job is left hanging, so the banner can be read while that job runs, where a
    // note left over from the first step would be plain to see.
    void downloadNoteEndsWithItsDownload()
    {
        QFETCH(bool, video);
        QFETCH(QString, note);
        UgcScreen* screen = open(storeDraft(2, false));
        QVERIFY(screen);
        // Held by a shared pointer because the connected lambda may still be called after this
        // function returns: the page is closed later, in cleanup, and its state can change until
        // then.
        auto banners = std::make_shared<QStringList>();
        // The note may be replaced within moments, so each status line is recorded as it changes;
        // polling the banner could miss it.
        connect(&screen->state(), &UgcStudioState::changed, screen, [screen, banners] {
            if (screen->state().statusLine) {
                banners->append(*screen->state().statusLine);
            }
        });
        const auto press = [video](UgcStepCard* card) {
            uitest::click(video ? card->videoButton() : card->frameButton());
        };
        press(screen->stepCards().at(0));
        // Waiting for busy first keeps the next wait honest, since the page is also idle before
        // the stage has started.
        QTRY_VERIFY(screen->state().aiBusy());
        QTRY_VERIFY(!screen->state().aiBusy());
        QVERIFY2(banners->contains(note), qPrintable(banners->join('|')));
        // The history must contain the note while the banner no longer shows it: shown once, then
        // gone.
        QVERIFY(screen->banner()->text() != note);

        // Chosen by job kind to match the button that press clicks for this row, so the second job
        // starts and never finishes.
        cloud().nextSubmit(video ? QStringLiteral("step") : QStringLiteral("first-frame"), FakeAnswer::neverAnswers());
        press(screen->stepCards().at(1));
        QTRY_VERIFY(screen->state().aiBusy());
        QVERIFY(screen->banner()->text() != note);
        screenshot(QStringLiteral("ugc-next-job-banner-") +
                   (video ? QStringLiteral("video") : QStringLiteral("frame")));
    }

    // The fusion card's busy veil covers the card's picture area: no text of the card
    // shows through it but its own "生成中…".
    void fusionVeilCoversTheHint()
    {
        UgcScreen* screen = open();
        QVERIFY(screen);
        UgcMaterialsCard* materials = screen->materials();
        uitest::typeText(materials->productName()->field(), QStringLiteral("保温杯"));
        QVERIFY(pickInto(materials->modelCard(), image("model.png", Qt::darkRed)));
        QVERIFY(pickInto(materials->productCard(), image("product.png", Qt::darkBlue)));
        // Set after the picks and before the tap, so the fusion job hangs and the veil stays up
        // while the labels are measured.
        cloud().nextSubmit(QStringLiteral("fusion"), FakeAnswer::neverAnswers());
        UgcAssetCard* fusion = materials->fusionCard();
        fusion->tap();
        QTRY_VERIFY(fusion->showsBusyVeil());
        auto* veil = fusion->findChild<QWidget*>(QStringLiteral("cvUgcAssetVeil"));
        QVERIFY(veil);
        // Both rectangles are mapped into the fusion card's coordinates; the labels and the veil
        // may have different parents, so their own geometries could not be compared.
        const QRect covered(veil->mapTo(fusion, QPoint()), veil->size());
        for (QLabel* label : fusion->findChildren<QLabel*>()) {
            const QRect place(label->mapTo(fusion, QPoint()), label->size());
            // A label counts as showing through when it is visible within the card, sits outside
            // the veil's own children, has some text and overlaps the covered area. The veil's own
            // caption is left out by the ancestor test.
            const bool under = label->isVisibleTo(fusion) && !veil->isAncestorOf(label) && !label->text().isEmpty() &&
                               place.intersects(covered);
            QVERIFY2(!under, qPrintable(label->text()));
        }
        fusion->window()->update();
        screenshot(QStringLiteral("ugc-fusion-busy"));
    }

    // The pulse is painted by the banner itself: its tint and its text fade together
    // between 0.55 and 1.0, 900 ms each way, only while AI work runs.
    void bannerPulsePaintsItsOpacity_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("atMs");  // the pulse's time
        QTest::addColumn<double>("opacity");
        // The opacity is linear over each 900 ms leg: at 450 ms it is 0.55 + 0.45 * 450 / 900 =
        // 0.775, and 450 ms into the way back, at 1350 ms, it is again 0.775. An idle banner stays
        // at 1.0.
        QTest::newRow("idle") << false << 0 << 1.0;
        QTest::newRow("pulse start") << true << 0 << 0.55;
        QTest::newRow("rising") << true << 450 << 0.775;
        QTest::newRow("top") << true << 900 << 1.0;
        QTest::newRow("falling") << true << 1350 << 0.775;
    }
    // Checks the reported opacity first and then the painted pixels: the page is grabbed, the
    // expected tint and ink are mixed from the page colour and the accent, and both are compared
    // with what is on screen.
    void bannerPulsePaintsItsOpacity()
    {
        QFETCH(bool, busy);
        QFETCH(int, atMs);
        QFETCH(double, opacity);
        const QString id = storeDraft(2, true);
        UgcScreen* screen = open(id);
        UgcStatusBanner* banner = screen->banner();
        if (busy) {
            // The hanging job keeps the banner busy, so the pulse exists for as long as the case
            // needs it.
            cloud().nextSubmit(QStringLiteral("step"), FakeAnswer::neverAnswers());
            uitest::click(screen->stepCards().at(0)->videoButton());
            QTRY_VERIFY(screen->state().aiBusy());
            QVERIFY(banner->isPulsing());
            // Paused before the time is set; a running animation would move on between here and
            // the grab, and the pixels would no longer match the row's opacity.
            banner->pulse().pause();
            banner->pulse().setCurrentTime(atMs);
        } else {
            QVERIFY(!banner->isPulsing());
        }
        QVERIFY(qAbs(banner->opacity() - opacity) < 1e-6);
        // The fade must come from the banner's own painting, so no widget of the page may carry a
        // graphics effect.
        QVERIFY(screen->findChildren<QGraphicsEffect*>().isEmpty());

        // The banner with a strip of the page left of it, as it is on screen.
        QWidget* page = banner->parentWidget();
        // The area starts 8 px left of the banner, so x = 2 in the shot is bare page and a point
        // of the banner lies 8 px further right in the shot than in the banner.
        const QRect area = banner->geometry().adjusted(-8, 0, 0, 0);
        const QImage shot = page->grab(area).toImage();
        const qreal dpr = shot.devicePixelRatio();
        // Points are given in logical pixels while the image holds device pixels: on a display
        // with a ratio of 2, the point (10, 5) is read at (20, 10).
        const auto pixel = [&](QPoint at) { return shot.pixelColor(at * dpr); };
        // Plain alpha mixing per channel: a channel going from 200 to 100 at alpha 0.55 gives 200
        // - 55 = 145.
        const auto blend = [](QColor under, QColor over, double alpha) {
            return QColor(int(std::lround(under.red() + (over.red() - under.red()) * alpha)),
                          int(std::lround(under.green() + (over.green() - under.green()) * alpha)),
                          int(std::lround(under.blue() + (over.blue() - under.blue()) * alpha)));
        };
        const auto near = [](QColor a, QColor b, int tolerance) {
            return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
                   qAbs(a.blue() - b.blue()) <= tolerance;
        };
        const QColor accent = CorvantaTheme::primary();
        const int middle = banner->height() / 2;
        const QColor pageColour = pixel(QPoint(2, middle));
        // The tint, right of the text.
        const QColor tint = pixel(QPoint(area.width() - 12, middle));
        // At full strength the tint is 8 % accent over the page; at the bottom of the pulse it is
        // 0.08 * 0.55 = 4.4 %. The difference is small, hence the tight tolerance of 2 per
        // channel.
        const QColor tintWanted = blend(pageColour, accent, 0.08 * opacity);
        QVERIFY2(near(tint, tintWanted, 2), qPrintable(tint.name() + " != " + tintWanted.name()));
        // The text: its darkest pixel is the accent at the banner's opacity over the tint.
        QLabel* text = uitest::label(banner, screen->banner()->text());
        QVERIFY(text);
        // The extra 8 px shift the label from banner coordinates into those of the shot, which
        // includes the strip of page.
        const QRect textRect(text->mapTo(banner, QPoint(0, 0)) + QPoint(8, 0), text->size());
        QColor darkest = Qt::white;
        for (int y = textRect.top(); y < textRect.bottom(); ++y) {
            // At most the first 200 px of the text are scanned, which covers enough strokes to
            // find one painted in full ink.
            for (int x = textRect.left(); x < qMin(textRect.right(), textRect.left() + 200); ++x) {
                const QColor c = pixel(QPoint(x, y));
                if (c.lightness() < darkest.lightness()) {
                    darkest = c;
                }
            }
        }
        // The ink is mixed over the measured tint and not over the page, since the text lies on
        // the tint. The tolerance is 14 because antialiased strokes seldom hold a pixel of pure
        // ink.
        const QColor inkWanted = blend(tint, accent, opacity);
        QVERIFY2(near(darkest, inkWanted, 14), qPrintable(darkest.name() + " != " + inkWanted.name()));
    }

    // "合并成片" waits for two steps that each have a video; until then the hint counts them.
    void mergeHintCountsTheReadySteps_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("withVideo");
        QTest::addColumn<QString>("hint");  // empty: hidden
        // A single step shows no hint although merging is impossible: the hint speaks of steps
        // without a video, while the button also requires two steps.
        QTest::newRow("one step with a video") << 1 << 1 << "";
        QTest::newRow("two steps, one with a video")
            << 2 << 1 << "合并成片需每段有视频（当前 1/2）。有配音用配音版，否则用原视频。";
        QTest::newRow("two steps with videos") << 2 << 2 << "";
    }
    void mergeHintCountsTheReadySteps()
    {
        QFETCH(int, steps);
        QFETCH(int, withVideo);
        QFETCH(QString, hint);
        // The draft is stored with a video on each step, then the steps from index withVideo on
        // lose theirs. For two steps with one video, only index 1 is stripped.
        const QString id = storeDraft(steps, true);
        UgcDraft draft = *stored(id);
        for (int i = withVideo; i < steps; ++i) {
            // The file, its path and its address all go, so the step has no video left in any form
            // from which the page could count it.
            QFile::remove(*draft.steps[i].localVideoPath);
            draft.steps[i].localVideoPath.reset();
            draft.steps[i].videoUrl.reset();
        }
        testing::await(UgcHistoryStore().save(draft, kEmail));
        UgcScreen* screen = open(id);
        QCOMPARE(screen->mergeHint()->isVisible(), !hint.isEmpty());
        if (!hint.isEmpty()) {
            QCOMPARE(screen->mergeHint()->text(), hint);
        }
        // The rule for the button in one line: one step with a video gives 1 >= 2, so disabled;
        // two steps with one video fail the second half; two of two enable it.
        QCOMPARE(screen->toolbarButton(QStringLiteral("合并成片"))->isEnabled(), steps >= 2 && withVideo == steps);
    }

    // A new model or product image, or a fusion image from the library, forgets that image's
    // server address; the fusion image and the visual analysis stay.
    void newPickForgetsTheServerAddress_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("model") << "model";
        QTest::newRow("product") << "product";
        QTest::newRow("fusion from the library") << "fusion";
    }
    // After the pick exactly one local path has changed and that image's address is gone, while
    // the other images and the analysis equal the stored draft. An address left behind would still
    // stand for the old image.
    void newPickForgetsTheServerAddress()
    {
        QFETCH(QString, which);
        const QString id = storeDraft(0, false);
        UgcDraft draft = *stored(id);
        // The model and product addresses are given values first; had they been empty already,
        // their being empty after the pick would show nothing.
        draft.modelImageUrl = cloud().url(QStringLiteral("/media/uploads/m.png"));
        draft.productImageUrl = cloud().url(QStringLiteral("/media/uploads/p.png"));
        testing::await(UgcHistoryStore().save(draft, kEmail));
        UgcScreen* screen = open(id);
        UgcStudioState& s = screen->state();
        UgcMaterialsCard* materials = screen->materials();
        const QString picked = image(QStringLiteral("picked.png"), Qt::darkCyan);
        if (which == QLatin1String("fusion")) {
            // The fusion image has its own pick button, because a tap on its card generates a new
            // image instead.
            QVERIFY(pickThrough([materials] { uitest::click(materials->pickFusionButton()); }, picked));
        } else {
            QVERIFY(
                pickInto(which == QLatin1String("model") ? materials->modelCard() : materials->productCard(), picked));
        }
        const bool model = which == QLatin1String("model");
        const bool product = which == QLatin1String("product");
        const bool fusion = which == QLatin1String("fusion");
        QCOMPARE(s.modelLocalPath, model ? std::optional<QString>(picked) : draft.modelLocalPath);
        QCOMPARE(s.productLocalPath, product ? std::optional<QString>(picked) : draft.productLocalPath);
        QCOMPARE(s.fusionLocalPath, fusion ? std::optional<QString>(picked) : draft.fusionLocalPath);
        QCOMPARE(s.modelImageUrl, model ? std::nullopt : draft.modelImageUrl);
        QCOMPARE(s.productImageUrl, product ? std::nullopt : draft.productImageUrl);
        QCOMPARE(s.fusionImageUrl, fusion ? std::nullopt : draft.fusionImageUrl);
        QCOMPARE(s.visualAnalysis, draft.visualAnalysis);
        // Kept in the draft by the autosave.
        const auto storedAddresses = [&] {
            const std::optional<UgcDraft> saved = stored(id);
            return saved ? QList<std::optional<QString>>{saved->modelImageUrl, saved->productImageUrl,
                                                         saved->fusionImageUrl, saved->visualAnalysis}
                         : QList<std::optional<QString>>{};
        };
        QTRY_COMPARE_WITH_TIMEOUT(
            storedAddresses(),
            (QList<std::optional<QString>>{s.modelImageUrl, s.productImageUrl, s.fusionImageUrl, s.visualAnalysis}),
            5000);
    }

    // A new script language from the toolbar: stored, and the ticked variant languages stay
    // ticked; the new base language is no longer a target.
    void scriptLanguageFromTheToolbar()
    {
        const QString id = storeDraft(1, false);
        UgcScreen* screen = open(id);
        // The ticks are set straight in the state, so rebuild is called to let the page know of
        // them.
        screen->state().selectedLocales = QStringList{QStringLiteral("zh"), QStringLiteral("ja")};
        screen->state().rebuild();
        QComboBox* box = screen->languageBox();
        box->setFocus();
        // One step down from English, the entry a new task starts with, lands on the Chinese
        // entry.
        QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(box->currentText(), QStringLiteral("中文"));
        QCOMPARE(screen->state().scriptLang, QStringLiteral("zh"));
        // The selection and the targets differ on purpose: zh stays ticked, but as the base
        // language it needs no variant, so {zh, ja} leaves ja as the one target. Going back to
        // another base would make zh a target again without a new tick.
        QCOMPARE(screen->state().selectedLocales, QStringList({"zh", "ja"}));
        QCOMPARE(screen->state().variants().targets(), QStringList({"ja"}));
        QTRY_COMPARE_WITH_TIMEOUT(stored(id)->scriptLang, QStringLiteral("zh"), 5000);
    }

    // The original-sound choice: the header reads "原音" in place of the status and the
    // button turns filled.
    void originalSoundShowsOnTheCard()
    {
        const QString id = storeDraft(1, true);
        UgcScreen* screen = open(id);
        UgcStepCard* card = screen->stepCards().at(0);
        // Until a choice is made the card shows the step's raw status, so this is the value that
        // the original-sound label replaces.
        QCOMPARE(card->statusText(), QStringLiteral("video_ready"));
        QCOMPARE(card->originalButton()->property("cvRole").toString(), QStringLiteral("outlined"));
        uitest::click(card->originalButton());
        QTRY_COMPARE(card->statusText(), QStringLiteral("原音"));
        // The choice is kept as the step's status, whose stored value differs from the label shown
        // on the card.
        QCOMPARE(screen->state().steps.at(0)->status, std::optional<QString>(QStringLiteral("original_audio")));
        QCOMPARE(card->originalButton()->property("cvRole").toString(), QStringLiteral("filled"));
        // The tonal buttons stand as tall as the outlined ones beside them.
        for (QPushButton* tonal : {card->frameButton(), card->dubButton()}) {
            // Compared by size hint, so the check does not depend on how the row's layout
            // stretches the buttons.
            QCOMPARE(tonal->sizeHint().height(), card->pickButton()->sizeHint().height());
        }
        QCOMPARE(card->noteText(), QStringLiteral("成片将使用本段原视频音轨（已跳过配音）。再点「配音」可改回配音。"));
        QCOMPARE(screen->banner()->text(), QStringLiteral("第 1 段将使用原音，合并时跳过配音"));
    }

    // The film card's poster is the last step's first frame; without one, a dark box with
    // the play icon.
    void filmPosterWithoutAFirstFrame()
    {
        const QString film = host().file(QStringLiteral("film.mp4"));
        QVERIFY(QFile::copy(cloud().clip(), film));
        const QString id = storeDraft(2, true, film);
        UgcDraft draft = *stored(id);
        // The last of the two steps loses its frame file, path and address. The first step keeps
        // its frame, so the empty poster also shows that the page does not fall back to an earlier
        // step.
        QFile::remove(*draft.steps[1].firstFrameLocalPath);
        draft.steps[1].firstFrameLocalPath.reset();
        draft.steps[1].firstFrameUrl.reset();
        testing::await(UgcHistoryStore().save(draft, kEmail));
        UgcScreen* screen = open(id);
        QVERIFY(screen->filmCard()->isVisible());
        UgcMediaThumb* thumb = screen->filmCard()->thumb();
        QCOMPARE(thumb->label(), QStringLiteral("成片预览"));
        QVERIFY(thumb->picture()->source().isEmpty());
        // The picture's parent is grabbed and not the picture alone, so whatever is drawn over or
        // behind an empty picture is in the shot as well.
        const QImage shot = thumb->picture()->parentWidget()->grab().toImage();
        const qreal dpr = shot.devicePixelRatio();
        const auto pixel = [&](QPoint at) { return shot.pixelColor(at * dpr); };
        // The box at a corner, the white icon at the centre.
        const QPoint centre(UgcMediaThumb::kWidth / 2 + 1, UgcMediaThumb::kHeight / 2 + 1);
        QCOMPARE(pixel(QPoint(12, 12)), QColor(0x37, 0x41, 0x51));
        QCOMPARE(pixel(centre + QPoint(0, 30)), QColor(0x37, 0x41, 0x51));
        QVERIFY2(pixel(centre + QPoint(0, -16)).lightness() > 200, qPrintable(pixel(centre + QPoint(0, -16)).name()));
    }

    // Each row names a fault that the test sets up, the text expected in the error line, and
    // whether the button for cancelling stuck jobs is offered.
    void stageFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");  // contained in the error line
        QTest::addColumn<bool>("stuckButton");
        QTest::newRow("no materials") << "materials"
                                      << "请先选择模特图和产品/场景图（可从模版库选用）" << false;
        // An empty expected text is contained in any string, so such a row demands just that some
        // message appears, without fixing its wording.
        QTest::newRow("bad gateway") << "bad gateway"
                                     << "" << false;
        QTest::newRow("connection dropped") << "dropped"
                                            << "" << false;
        QTest::newRow("failed job") << "failed"
                                    << "融合失败" << false;
        QTest::newRow("answer without image") << "shape"
                                              << "未返回融合图 URL" << false;
        QTest::newRow("user busy") << "busy"
                                   << "" << true;
    }
    // Sets one fault, taps the fusion card and checks three things: the error line shows a
    // message, the work ends, and the user's input survives. The busy row goes on to cancel the
    // stuck jobs from the error line.
    void stageFailures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QFETCH(bool, stuckButton);
        UgcScreen* screen = open();
        UgcMaterialsCard* materials = screen->materials();
        uitest::typeText(materials->productName()->field(), QStringLiteral("保温杯"));
        // The row without materials skips the picks, so the tap fails on the page's own check of
        // the two images.
        if (fault != QLatin1String("materials")) {
            QVERIFY(pickInto(materials->modelCard(), image("model.png")));
            QVERIFY(pickInto(materials->productCard(), image("product.png")));
        }
        // The faults hit different stages: the first two break the image upload, the next two
        // spoil the result of the fusion job, and the last refuses its submit. They are set before
        // the tap, as the stage starts at once.
        if (fault == QLatin1String("bad gateway")) {
            host().server().on("POST", "/api/v1/upload/image", FakeAnswer::html(502, "<html>bad gateway</html>"));
        } else if (fault == QLatin1String("dropped")) {
            host().server().on("POST", "/api/v1/upload/image", FakeAnswer::dropsConnection());
        } else if (fault == QLatin1String("failed")) {
            // A failed job with a null error has no text to pass on, so the page must show its own
            // wording.
            cloud().next(QStringLiteral("fusion"), Json{{"status", "failed"}, {"error", nullptr}});
        } else if (fault == QLatin1String("shape")) {
            // The job counts as completed but its result holds no image, which has to end as an
            // error and not as an empty success.
            cloud().next(QStringLiteral("fusion"), Json{{"status", "completed"}, {"result", {{"note", "x"}}}});
        } else if (fault == QLatin1String("busy")) {
            // A 409 with user_busy says that another job of this user is still active; it is the
            // one fault here for which cancelling makes sense.
            cloud().nextSubmit(QStringLiteral("fusion"), FakeAnswer::json(Json{{"detail", "user_busy"}}, 409));
        }
        const QString modelBefore = screen->state().modelLocalPath.value_or(QString());
        materials->fusionCard()->tap();
        QTRY_VERIFY(screen->errorLine()->isVisible());
        // The error may show before the stage has wound up, so the checks on the page's state wait
        // for the end of the work.
        QTRY_VERIFY(!screen->state().aiBusy());
        const QString shown = screen->errorLine()->message();
        QVERIFY2(!shown.isEmpty(), "no message");
        QVERIFY2(shown.contains(message), qPrintable(shown));
        // The message must be in a visible text on the page and not merely in the error line's own
        // getter.
        QVERIFY(uitest::hasText(screen, shown));
        QCOMPARE(screen->errorLine()->cancelButton()->isVisible(), stuckButton);
        // Nothing is lost: the picks stay and the page works on.
        QCOMPARE(screen->state().modelLocalPath.value_or(QString()), modelBefore);
        QCOMPARE(materials->productName()->text(), QStringLiteral("保温杯"));
        QVERIFY(screen->toolbarButton(QStringLiteral("+ 人物分镜"))->isEnabled());
        if (stuckButton) {
            screenshot(QStringLiteral("ugc-error-stuck"));
            // The cancel answer is registered before the click, and the request is expected only
            // after the user agrees in the dialog. Exactly one request may go out.
            host().server().on("POST", "/api/v1/ai/jobs/cancel-active",
                               FakeAnswer::json(Json{{"ok", true}, {"count", 2}}));
            uitest::click(screen->errorLine()->cancelButton());
            QWidget* confirm = nullptr;
            QTRY_VERIFY((confirm = shownDialogBox(root())));
            uitest::click(uitest::button(confirm, QStringLiteral("取消任务")));
            QTRY_COMPARE(host().server().countOf("POST", "/api/v1/ai/jobs/cancel-active"), 1);
            QTRY_VERIFY(!screen->errorLine()->isVisible());
            QVERIFY(screen->banner()->text().startsWith(QStringLiteral("已取消")));
        }
    }

    // A picked file that is not a picture shows as a broken picture on its card; the pick is kept.
    void materialThatIsNoPicture()
    {
        UgcScreen* screen = open();
        const QString text = host().file(QStringLiteral("notes.png"));
        // The name ends in .png while the bytes are plain text, so the pick itself succeeds and
        // only the decoding fails.
        testing::writeFile(text, QByteArray("not a picture"));
        UgcAssetCard* card = screen->materials()->modelCard();
        QVERIFY(pickInto(card, text));
        QCOMPARE(screen->state().modelLocalPath, std::optional<QString>(text));
        QCOMPARE(card->footerLine(), QStringLiteral("notes.png"));
        // Polled because the thumbnail finds out that the file is no picture some time after the
        // pick.
        QTRY_COMPARE(card->picture()->state(), ThumbnailView::State::Broken);
    }

    void restoreDrawsEveryCard()
    {
        const QString film = host().file(QStringLiteral("film.mp4"));
        QFile::copy(cloud().clip(), film);
        // Three steps with videos and a film, so the restore has to fill the materials, the
        // storyboard and the film card from the one record.
        const QString id = storeDraft(3, true, film);
        UgcScreen* screen = open(id);
        QCOMPARE(screen->state().draftId(), id);
        QCOMPARE(screen->headerTrailingText(), QStringLiteral("保温杯"));
        QCOMPARE(screen->materials()->productName()->text(), QStringLiteral("保温杯"));
        QCOMPARE(screen->stepCards().size(), 3);
        QCOMPARE(screen->stepCards().at(2)->speechBox()->text(), QStringLiteral("口播 3"));
        QCOMPARE(screen->stepCards().at(2)->statusText(), QStringLiteral("video_ready"));
        QCOMPARE(screen->stepCards().at(2)->thumbs().size(), 2);
        QVERIFY(screen->filmCard()->isVisible());
        QCOMPARE(screen->filmCard()->pathLine()->shownText(), film);
        QVERIFY(!screen->mergeHint()->isVisible());
        // The banner of a restored task tells the user where to go on, chosen here from a draft
        // whose steps have first frames.
        QVERIFY(screen->banner()->text().startsWith(QStringLiteral("首帧已生成")));
        // The variants card goes into its place under the film card once the storyboard has a step.
        auto* variants = new QLabel(QStringLiteral("variants"));
        // A plain label is enough here: what is checked is the slot's place and visibility, not
        // the card's content.
        screen->setVariantsCard(variants);
        QVERIFY(variants->isVisible());
        QCOMPARE(screen->variantsSlot()->indexOf(variants), 0);
        for (int i = 0; i < 3; ++i) {
            // Index 0 is used each time because the remaining cards move up after a deletion.
            uitest::click(screen->stepCards().at(0)->deleteButton());
        }
        QVERIFY(screen->stepCards().isEmpty());
        // The variants card hides again with the last step, as it depends on the storyboard and
        // not on having been set.
        QVERIFY(!variants->isVisible());
        QVERIFY(screen->emptyStoryboardCard()->isVisible());
    }

    void changesRedrawOnlyTheirCards()
    {
        const QString id = storeDraft(20, false);
        UgcScreen* screen = open(id);
        QTRY_COMPARE(screen->stepCards().size(), 20);
        QList<int> before;
        for (UgcStepCard* card : screen->stepCards()) {
            // The baseline is taken after the restore, so only redraws caused by the typing and
            // the deletion below can raise the counts.
            before.append(card->redrawCount());
        }
        QPlainTextEdit* speech = screen->stepCards().at(4)->speechBox()->box();
        speech->setFocus();
        speech->moveCursor(QTextCursor::End);
        uitest::typeText(speech, QStringLiteral("加"));
        // Each keystroke goes straight into the state, yet no card is redrawn: rebuilding the text
        // box while the user types could disturb the cursor.
        QCOMPARE(screen->state().steps.at(4)->speech, QStringLiteral("口播 5加"));
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(screen->stepCards().at(i)->redrawCount(), before.at(i));
        }
        // Deleting a step renumbers the cards below it and keeps the other cards as they are.
        UgcStepCard* sixth = screen->stepCards().at(5);
        uitest::click(screen->stepCards().at(2)->deleteButton());
        QCOMPARE(screen->stepCards().size(), 19);
        QCOMPARE(screen->stepCards().at(4), sixth);
        QCOMPARE(sixth->numberText(), QStringLiteral("5"));
        QCOMPARE(screen->stepCards().at(1)->redrawCount(), before.at(1));
        // The autosave may or may not have run by now, so the record's third step is either the
        // deleted one or the step that moved up. In both cases the frame it names must exist, so
        // the deletion may not remove a file the stored record still refers to.
        QVERIFY(QFileInfo::exists(*stored(id)->steps.at(2).firstFrameLocalPath));
    }

    void stepVideoPreview_data()
    {
        QTest::addColumn<bool>("localExists");
        QTest::addColumn<bool>("withUrl");
        QTest::addColumn<bool>("downloadFails");
        QTest::newRow("local file") << true << true << false;
        QTest::newRow("local gone, address known") << false << true << false;
        QTest::newRow("local gone, no address") << false << false << false;
        QTest::newRow("local gone, download fails") << false << true << true;
    }
    // Tapping the thumbnail has three outcomes: a preview of the local file, a preview after
    // downloading the clip again, or a notice and no preview. The early returns end the two rows
    // without one.
    void stepVideoPreview()
    {
        QFETCH(bool, localExists);
        QFETCH(bool, withUrl);
        QFETCH(bool, downloadFails);
        testing::FakeVideoPlayerService players;
        // The fake player reports a clip of 500 ms, so the preview can become ready without any
        // playback.
        players.prepare = [](testing::FakeVideoPlayer& player) { player.duration = 500; };
        const QString id = storeDraft(1, true);
        UgcScreen* screen = open(id);
        // The step is handled through a pointer, so changes made here reach the state itself;
        // rebuild then shows them on the page.
        auto step = screen->state().steps.at(0);
        const QString original = *step->localVideoPath;
        if (!localExists) {
            QFile::remove(original);
        }
        if (!withUrl) {
            step->videoUrl.reset();
            step->localVideoPath = QStringLiteral("/nowhere/x.mp4");
            screen->state().rebuild();
        }
        if (downloadFails) {
            // The address matches the one the stored draft gives its first step, so the download
            // fails while the rest of the cloud works on.
            host().server().on("GET", "/media/gen/step-1.mp4", FakeAnswer::html(404, "<html>gone</html>"));
        }
        const QString before = *step->localVideoPath;
        // The restore's own save is done: what the page redraws from here on is the preview's.
        QTRY_VERIFY(!screen->state().autosavePending());
        QSignalSpy redraws(&screen->state(), &UgcStudioState::changed);
        UgcStepCard* card = screen->stepCards().at(0);
        QCOMPARE(card->thumbs().at(1)->label(), QStringLiteral("原视频"));
        card->thumbs().at(1)->tap();
        if (!withUrl) {
            QTRY_COMPARE(noticeText(root()),
                         QStringLiteral("本地视频已失效（可能刚裁剪过），请重新合并或重新配音后再预览"));
            QVERIFY(!shownPreview(root()));
            return;
        }
        if (downloadFails) {
            QTRY_VERIFY(noticeText(root()).startsWith(QStringLiteral("无法预览视频：")));
            // The reason after the fixed prefix must be there and must be readable: a raw
            // exception name in front of it is refused.
            const QString why = noticeText(root()).mid(QStringLiteral("无法预览视频：").size());
            QVERIFY2(!why.isEmpty() && !why.startsWith(QStringLiteral("Exception")), qPrintable(why));
            QVERIFY(!shownPreview(root()));
            // Nothing is written back; the banner keeps the download's text.
            QCOMPARE(*step->localVideoPath, before);
            QCOMPARE(screen->banner()->text(), QStringLiteral("下载视频以便预览…"));
            return;
        }
        VideoPreviewDialog* preview = nullptr;
        QTRY_VERIFY((preview = shownPreview(root())));
        QVERIFY(uitest::hasText(preview, QStringLiteral("原视频 · 第1段")));
        QCOMPARE(previewedPath(preview), *step->localVideoPath);
        // The file shown is handed back to the step, also when it was there already.
        QVERIFY(redraws.count() >= 1);
        if (localExists) {
            QCOMPARE(*step->localVideoPath, original);
        } else {
            // The download goes to a new file instead of the old path, and the step and its path
            // line both take over the new one.
            QVERIFY(*step->localVideoPath != original);
            QVERIFY(QFileInfo::exists(*step->localVideoPath));
            QCOMPARE(screen->banner()->text(), QStringLiteral("下载视频以便预览…"));
            QCOMPARE(card->pathLines().at(1), QStringLiteral("原视频：") + *step->localVideoPath);
        }
        uitest::click(uitest::button(preview, QStringLiteral("关闭")));
        QTRY_VERIFY(!shownPreview(root()));
        // Closing the preview does not touch the banner: after a download its text stays,
        // otherwise the line from the restore is still there.
        QCOMPARE(screen->banner()->text(),
                 localExists ? QStringLiteral("首帧已生成。可对单段重新生成首帧，或点「生成本步视频」。")
                             : QStringLiteral("下载视频以便预览…"));
    }

    // Trimming a clip in its preview, as the user does: the thumb, a drag of each end of the
    // range, the confirm; the real ffmpeg cuts the real clip (the fake player only stands in
    // for playback).
    void trimWritesTheClipBack_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::newRow("step video") << "video";
        QTest::newRow("dubbed video") << "dub";
        QTest::newRow("film") << "film";
    }
    // Runs the same trim for three places a clip can live: a step's video, its dubbed video and
    // the film. The record holds all three clips at once, so the case can show that only the
    // trimmed one changes.
    void trimWritesTheClipBack()
    {
        QFETCH(QString, clip);
        const bool dub = clip == QLatin1String("dub");
        const bool film = clip == QLatin1String("film");
        testing::FakeVideoPlayerService players;
        players.prepare = [](testing::FakeVideoPlayer& player) { player.duration = 500; };
        const QString merged = host().file(QStringLiteral("film.mp4"));
        QVERIFY(QFile::copy(cloud().clip(), merged));
        const QString id = storeDraft(1, true, merged);
        UgcDraft draft = *stored(id);
        const QString dubbed = host().file(QStringLiteral("dub-1.mp4"));
        QVERIFY(QFile::copy(cloud().clip(), dubbed));
        draft.steps[0].localDubVideoPath = dubbed;
        draft.steps[0].dubVideoUrl = cloud().url(QStringLiteral("/media/gen/dub-1.mp4"));
        testing::await(UgcHistoryStore().save(draft, kEmail));
        const QString video = *draft.steps[0].localVideoPath;
        // The clip under trim; the two others form the list that must stay untouched, in the order
        // video, dub, film.
        const QString source = film ? merged : dub ? dubbed : video;
        QStringList kept{video, dubbed, merged};
        kept.removeOne(source);
        const QString label = film  ? QStringLiteral("成片预览")
                              : dub ? QStringLiteral("配音视频")
                                    : QStringLiteral("原视频");
        const QString title = film ? label : label + QStringLiteral(" · 第1段");
        // Where the page shows the clip's path, and the field it is kept in.
        const auto shownPath = [film, dub](UgcScreen* page) {
            return film ? page->filmCard()->pathLine()->shownText()
                        : page->stepCards().at(0)->pathLines().at(dub ? 2 : 1);
        };
        const QString prefix = film ? QString() : label + QStringLiteral("：");
        // The step is taken as auto because the function reads both the page's live step and the
        // step in the stored draft, which are different types with the same field names.
        const auto field = [film, dub](const std::optional<QString>& mergedUrl, const auto& step) {
            return (film ? mergedUrl : dub ? step.localDubVideoPath : step.localVideoPath).value_or(QString());
        };

        UgcScreen* screen = open(id);
        UgcMediaThumb* thumb = film ? screen->filmCard()->thumb() : screen->stepCards().at(0)->thumbs().at(dub ? 2 : 1);
        QCOMPARE(thumb->label(), label);
        uitest::click(thumb->picture());
        VideoPreviewDialog* preview = nullptr;
        // Waits for the preview to be ready as well as shown, since the range cannot be dragged
        // sensibly before the clip's length is known.
        QTRY_VERIFY((preview = shownPreview(root())) && preview->isReady());
        QVERIFY(uitest::hasText(preview, title));
        QCOMPARE(previewedPath(preview), source);

        // Each end dragged a fifth of the track inwards: about 100 ms .. 400 ms kept.
        RangeSlider* range = preview->rangeSlider();
        const int y = range->height() / 2 + 4;
        const auto drag = [range, y](double from, double to) {
            // Turns a fraction of the track into a point: the track is taken to start and end 30
            // px inside the slider. At a width of 560 px, 0.2 lies at 30 + 0.2 * 500 = 130.
            const auto at = [range, y](double fraction) {
                return QPoint(int(30 + fraction * (range->width() - 60)), y);
            };
            QTest::mousePress(range, Qt::LeftButton, {}, at(from));
            // The move stops halfway first, so the slider sees a drag under way and not a single
            // jump to the end point.
            QTest::mouseMove(range, at((from + to) / 2));
            QTest::mouseMove(range, at(to));
            QTest::mouseRelease(range, Qt::LeftButton, {}, at(to));
        };
        // On a clip of 500 ms the ends move to 0.2 * 500 = 100 ms and 0.8 * 500 = 400 ms. The 15
        // ms of slack covers the rounding to whole pixels.
        drag(0.0, 0.2);
        drag(1.0, 0.8);
        QVERIFY2(qAbs(preview->rangeStart() - 100) <= 15, qPrintable(QString::number(preview->rangeStart())));
        QVERIFY2(qAbs(preview->rangeEnd() - 400) <= 15, qPrintable(QString::number(preview->rangeEnd())));
        uitest::click(uitest::button(preview, QStringLiteral("确认裁剪并覆盖原文件")));
        QWidget* confirm = nullptr;
        // The preview is itself a visible dialog and is found until the confirmation opens over
        // it, so the wait asks for a box other than the preview.
        QTRY_VERIFY((confirm = shownDialogBox(root())) && confirm != preview);
        uitest::click(uitest::button(confirm, QStringLiteral("确认裁剪")));
        // The page takes the cut file once the dialog has closed with it.
        QTRY_VERIFY_WITH_TIMEOUT(screen->banner()->text().startsWith(QStringLiteral("裁剪完成（")), 30000);
        QVERIFY(!shownPreview(root()));

        // The field points at the cut file beside the old one, which is gone.
        const QString trimmed = field(screen->state().mergedUrl, *screen->state().steps.at(0));
        // The cut is written under a new name next to the source, and the field is moved to it;
        // nobody who reads the field may be left with the old path.
        QVERIFY2(trimmed != source && QFileInfo(trimmed).fileName().contains(QStringLiteral("-cut-")),
                 qPrintable(trimmed));
        QCOMPARE(QFileInfo(trimmed).absolutePath(), QFileInfo(source).absolutePath());
        QVERIFY(!QFileInfo::exists(source));
        const testing::ClipInfo info = testing::probeClip(trimmed);
        QVERIFY(info.hasVideo);
        // From 100 ms to 400 ms leaves 0.3 s; the wide tolerance allows for cuts that fall on
        // frame boundaries and for inexact drags.
        QVERIFY2(qAbs(info.durationSec - 0.3) < 0.15, qPrintable(QString::number(info.durationSec)));
        // The other clips stay as they were.
        const auto step = screen->state().steps.at(0);
        // Built in the same order as the list of kept clips and reduced by the trimmed one, so the
        // two can be compared as whole lists.
        QStringList others{step->localVideoPath.value_or(QString()), step->localDubVideoPath.value_or(QString()),
                           screen->state().mergedUrl.value_or(QString())};
        others.removeOne(trimmed);
        QCOMPARE(others, kept);
        for (const QString& other : kept) {
            QVERIFY(QFileInfo::exists(other));
        }
        QCOMPARE(screen->banner()->text(), QStringLiteral("裁剪完成（") + QFileInfo(trimmed).fileName() +
                                               QStringLiteral("），请重新预览确认时长"));
        QCOMPARE(shownPath(screen), prefix + trimmed);

        // Kept in the draft by the autosave, and there when the page opens again.
        const auto storedPath = [&] {
            const std::optional<UgcDraft> saved = stored(id);
            return saved ? field(saved->mergedUrl, saved->steps.at(0)) : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(storedPath(), trimmed, 5000);
        host().close();
        // The old page must be gone from the app before the draft is opened again, or the checks
        // could read the page that was just closed.
        QTRY_VERIFY(!qobject_cast<UgcScreen*>(host().hosted().app().currentPage()));
        screen = open(id);
        QCOMPARE(shownPath(screen), prefix + trimmed);
    }

    void visualPromptEditor_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("saved trimmed") << "  新画面  "
                                       << "保存"
                                       << "新画面";
        // Saving a text of spaces stores an empty prompt and does not fall back to the old one;
        // only the cancel row keeps it.
        QTest::newRow("only spaces") << "   "
                                     << "保存"
                                     << "";
        QTest::newRow("cancelled") << "别的"
                                   << "取消"
                                   << "画面 1";
    }
    // Replaces the prompt in the dialog, leaves by the row's button and reads the step in the
    // state. The field itself keeps the typed text untouched, so any trimming happens on saving.
    void visualPromptEditor()
    {
        QFETCH(QString, typed);
        QFETCH(QString, button);
        QFETCH(QString, prompt);
        const QString id = storeDraft(1, false);
        UgcScreen* screen = open(id);
        uitest::click(screen->stepCards().at(0)->promptButton());
        QWidget* box = nullptr;
        QTRY_VERIFY((box = shownDialogBox(root())));
        QVERIFY(uitest::hasText(box, QStringLiteral("视觉 Prompt")));
        auto* field = box->findChild<QPlainTextEdit*>();
        QCOMPARE(field->toPlainText(), QStringLiteral("画面 1"));
        QCOMPARE(field->placeholderText(), QStringLiteral("视觉描述（一般用户无需修改）"));
        QTRY_VERIFY2(field->width() >= 520, qPrintable(QString::number(field->width())));
        // One picture is enough, so only the first row takes it.
        if (QTest::currentDataTag() == QByteArray("saved trimmed")) {
            screenshot(QStringLiteral("ugc-visual-prompt"));
        }
        // The window is made active first because a widget gets keyboard focus only in an active
        // window.
        QApplication::setActiveWindow(field->window());
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        uitest::typeText(field, typed);
        QCOMPARE(field->toPlainText(), typed);
        uitest::click(uitest::button(box, button));
        QTRY_VERIFY(!shownDialogBox(root()));
        QTRY_COMPARE(screen->state().steps.at(0)->visualPrompt, prompt);
    }

    void firstFrameOfAnotherStep()
    {
        const QString id = storeDraft(3, false);
        UgcScreen* screen = open(id);
        // Only the first step keeps a frame: the dialog lists it alone.
        for (int i = 1; i < 3; ++i) {
            // Both the path and the address go, since either one would still give the step a frame
            // to offer.
            screen->state().steps.at(i)->firstFrameLocalPath.reset();
            screen->state().steps.at(i)->firstFrameUrl.reset();
        }
        screen->state().rebuild();
        QVERIFY(screen->stepCards().at(2)->thumbs().isEmpty());
        QCOMPARE(screen->stepCards().at(2)->pickButton()->text(), QStringLiteral("选择首帧图"));
        // Step 1 is the only one with a frame and may not choose its own, so the list would be
        // empty and a notice comes instead of a dialog.
        uitest::click(screen->stepCards().at(0)->otherButton());
        QTRY_COMPARE(noticeText(root()), QStringLiteral("还没有其它分镜的首帧可选用"));
        uitest::click(screen->stepCards().at(2)->otherButton());
        QWidget* box = nullptr;
        QTRY_VERIFY((box = shownDialogBox(root())));
        QVERIFY(uitest::hasText(box, QStringLiteral("第 1 段")));
        QVERIFY(!uitest::hasText(box, QStringLiteral("第 2 段")));
        QVERIFY(!uitest::hasText(box, QStringLiteral("第 3 段")));
        QTRY_VERIFY(box->findChild<QScrollArea*>()->width() >= 520);
        QLabel* tileText = uitest::label(box, QStringLiteral("第 1 段"));
        // The click goes to the tile around the label, which is the part that reacts.
        uitest::click(tileText->parentWidget());
        QTRY_VERIFY(screen->stepCards().at(2)->thumbs().size() == 1);
        QCOMPARE(screen->banner()->text(), QStringLiteral("已使用第 1 段首帧作为第 3 段首帧"));
        // The file name carries both step numbers, the receiving step first, so step 3 holds a
        // frame file of its own rather than step 1's path.
        QVERIFY(screen->state().steps.at(2)->firstFrameLocalPath->contains(QStringLiteral("-3-from-1")));
    }

    void pickedFirstFrameThatIsGone()
    {
        const QString id = storeDraft(1, false);
        UgcScreen* screen = open(id);
        // This only names a path in the host's folder; nothing is written there, so the picker
        // hands over a file that does not exist.
        const QString gone = host().file(QStringLiteral("gone.png"));
        host().fileDialog().answers.append(gone);
        uitest::click(screen->stepCards().at(0)->pickButton());
        LibraryPickerDialog* picker = nullptr;
        QTRY_VERIFY((picker = root()->findChild<LibraryPickerDialog*>()));
        uitest::click(uitest::button(picker, QStringLiteral("仅用本机文件（不入库）")));
        QTRY_VERIFY(screen->errorLine()->isVisible());
        QCOMPARE(screen->errorLine()->message(), QStringLiteral("所选文件不存在"));
        // The failed pick must leave the old frame in place, as the check for the file comes
        // before the step is changed.
        QVERIFY(screen->state().steps.at(0)->firstFrameLocalPath->endsWith(QStringLiteral("frame-1.png")));
    }

    void voiceSamplePlaysAndStops()
    {
        UgcScreen* screen = open();
        UgcAssetCard* voice = screen->materials()->voiceCard();
        const QString sample = host().file(QStringLiteral("voice.mp3"));
        // The content is not real audio, which is fine because the fake player records the file it
        // is given instead of decoding it.
        testing::writeFile(sample, QByteArray(1024, 'v'));
        // The empty card's faint teal turns green once it holds a sample.
        const auto placeholderColour = [voice] {
            const QImage shot = voice->grab().toImage();
            // Reads one pixel near the left edge of the card, scaled from logical to device
            // pixels, to get the placeholder's background.
            return shot.pixelColor(QPoint(6, 60) * shot.devicePixelRatio());
        };
        const QColor empty = placeholderColour();
        // The empty colour is checked by its character and not its value: green and blue each
        // stand more than 4 above red, and red above 230 keeps it faint.
        QVERIFY2(empty.green() > empty.red() + 4 && empty.blue() > empty.red() + 4 && empty.red() > 230,
                 qPrintable(empty.name()));
        QVERIFY(pickInto(voice, sample));
        QCOMPARE(placeholderColour(), QColor(0xE7, 0xF8, 0xEE));
        QCOMPARE(voice->footerLine(), QStringLiteral("voice.mp3"));
        QCOMPARE(voice->previewBadge()->text(), QStringLiteral("预听"));
        uitest::click(voice->previewBadge());
        QTRY_COMPARE(voice->previewBadge()->text(), QStringLiteral("停止"));
        testing::FakeAudioPlayer* player = m_audio->lastPlayer();
        QCOMPARE(player->playedFiles, QStringList{sample});
        // The player reports the end by itself, without a click, and the badge has to go back to
        // offering playback.
        player->finish();
        QTRY_COMPARE(voice->previewBadge()->text(), QStringLiteral("预听"));
        // A voice sample alone is not worth a record: its autosave runs and writes nothing.
        QTRY_VERIFY(!screen->state().autosavePending());
        testing::settleBackgroundWork();
        QVERIFY(!QFile::exists(host().historyFile(screen->state().draftId())));
    }

    // A fusion image that is not a local file: known by its address it is shown and can be
    // previewed; a stored path whose file is gone, without an address, has nothing to show.
    void fusionWithoutItsLocalFile_data()
    {
        QTest::addColumn<bool>("withAddress");
        QTest::newRow("address only") << true;
        QTest::newRow("file gone, no address") << false;
    }
    // Compares what the fusion card offers in two cases: an address without a local path, and a
    // local path whose file is deleted with no address. The address decides whether there is
    // something to preview, regenerate or analyse.
    void fusionWithoutItsLocalFile()
    {
        QFETCH(bool, withAddress);
        const QString id = storeDraft(0, false);
        UgcDraft draft = *stored(id);
        QFile::remove(*draft.fusionLocalPath);
        if (withAddress) {
            draft.fusionLocalPath.reset();
            draft.fusionImageUrl = cloud().url(QStringLiteral("/media/gen/fusion-9.png"));
            // The image request is left open, so no local copy can arrive and the card is judged
            // on its address alone.
            host().server().on("GET", "/media/gen/fusion-9.png", FakeAnswer::neverAnswers());
        } else {
            draft.fusionImageUrl.reset();
        }
        testing::await(UgcHistoryStore().save(draft, kEmail));
        UgcScreen* screen = open(id);
        UgcAssetCard* fusion = screen->materials()->fusionCard();
        // With a dead path the footer still shows its file name, while the address-only card says
        // that an image was generated.
        QCOMPARE(fusion->footerLine(), withAddress ? QStringLiteral("已生成") : QStringLiteral("fusion.png"));
        QCOMPARE(fusion->picture()->showsNetworkImage(), withAddress);
        QCOMPARE(fusion->previewBadge()->isVisible(), withAddress);
        QCOMPARE(fusion->actionText(), withAddress ? QStringLiteral("重生成") : QStringLiteral("生成"));
        QVERIFY(!screen->materials()->saveFusionButton()->isVisible());
        QCOMPARE(screen->materials()->analysisButton()->isVisible(), withAddress);
    }

    // The studio closes while its fusion image is fetched again and the fetch then fails:
    // nothing of the closed studio goes on, so the missing first frames are not fetched.
    // Its state either goes with the page or, kept by someone else, outlives it closed; the
    // latter shows work on a closed studio in every build, the former in the sanitizer's.
    void backfillEndsWithTheStudioWhenItsDownloadFails_data()
    {
        QTest::addColumn<bool>("stateOutlivesThePage");
        QTest::newRow("state kept past its page") << true;
        QTest::newRow("state goes with its page") << false;
    }
    // Holds the fusion download, closes the studio, lets the download fail and then counts
    // requests for the frames. A backfill that carried on would ask for them next, write image
    // files or change the record, and each of the three is checked.
    void backfillEndsWithTheStudioWhenItsDownloadFails()
    {
        QFETCH(bool, stateOutlivesThePage);
        const QString id = storeDraft(2, false);
        UgcDraft draft = *stored(id);
        QFile::remove(*draft.fusionLocalPath);
        draft.fusionLocalPath.reset();
        draft.fusionImageUrl = cloud().url(QStringLiteral("/media/gen/fusion-9.png"));
        for (UgcDraftStep& step : draft.steps) {
            // Only the files go; the paths stay in the draft, so the steps have frames that a
            // backfill would want to fetch.
            QFile::remove(*step.firstFrameLocalPath);
        }
        testing::await(UgcHistoryStore().save(draft, kEmail));
        // Registered before the page opens, because the restore starts this fetch by itself.
        host().server().on("GET", "/media/gen/fusion-9.png", FakeAnswer::heldUntilReleased());
        QPointer<UgcScreen> screen = open(id);
        QVERIFY(screen);
        // A QPointer turns null when its object is deleted, which is how the case tells a closed
        // state from a destroyed one.
        QPointer<UgcStudioState> state(&screen->state());
        std::unique_ptr<UgcStudioState> kept;
        if (stateOutlivesThePage) {
            // Taking the state out of its parent makes this pointer its only owner; left with the
            // parent, the page would delete it on closing and the pointer a second time.
            kept.reset(state.data());
            kept->setParent(nullptr);
        }
        // Ensures the fetch is really waiting at the server before the studio closes; otherwise
        // the case might close a studio that had not begun.
        QVERIFY(host().server().waitForHeld(1));
        host().close();
        QTRY_VERIFY(!screen);
        QTRY_VERIFY(stateOutlivesThePage ? state && !state->isOpen() : !state);
        // The step cards showed the frames from their addresses; the backfill fetches none.
        const auto frameRequests = [this] {
            return host().server().requestsTo("GET", "/media/gen/frame-1.png").size() +
                   host().server().requestsTo("GET", "/media/gen/frame-2.png").size();
        };
        // The cards may have asked for the frames already, so the count at this point is the
        // baseline, not zero.
        const auto shown = frameRequests();
        host().server().releaseHeld(FakeAnswer::text("gone", 404));
        // First the failing answer must have gone out, then its handling and any follow-up work
        // get their turns; only then is an unchanged count meaningful.
        QVERIFY(host().server().waitForAnswersTo("GET", "/media/gen/fusion-9.png", 1));
        host().settleAnswers();
        testing::settleBackgroundWork();
        QCOMPARE(frameRequests(), shown);
        QCOMPARE(QDir(DataRoot::imagesDir()).entryList({QStringLiteral("frame-") + id + QStringLiteral("-*")}),
                 QStringList());
        const std::optional<UgcDraft> saved = stored(id);
        QVERIFY(saved);
        // The record still has the address and no local path, so the next opening can try the
        // download again.
        QVERIFY(!saved->fusionLocalPath);
        QCOMPARE(saved->fusionImageUrl, draft.fusionImageUrl);
    }

    // "融合图存入模版库" suggests the product name with "-融合", or "融合图" without one.
    void fusionSavedToTheLibrary_data()
    {
        QTest::addColumn<QString>("productName");
        QTest::addColumn<QString>("suggested");
        QTest::newRow("named") << " 保温杯 "
                               << "保温杯-融合";
        QTest::newRow("no name") << "  "
                                 << "融合图";
    }
    // The suggested name is built from the trimmed product name: \" 保温杯 \" gives \"保温杯-融合\", and a
    // name of spaces counts as none.
    void fusionSavedToTheLibrary()
    {
        QFETCH(QString, productName);
        QFETCH(QString, suggested);
        const QString id = storeDraft(0, false);
        UgcDraft draft = *stored(id);
        draft.productName = productName;
        testing::await(UgcHistoryStore().save(draft, kEmail));
        UgcScreen* screen = open(id);
        QVERIFY(screen->materials()->saveFusionButton()->isVisible());
        uitest::click(screen->materials()->saveFusionButton());
        QWidget* box = nullptr;
        // Waits for the name field as well as the dialog, because the next line reads the field
        // without a check.
        QTRY_VERIFY((box = shownDialogBox(root())) && box->findChild<QLineEdit*>());
        QCOMPARE(box->findChild<QLineEdit*>()->text(), suggested);
        uitest::click(uitest::button(box, QStringLiteral("保存")));
        QTRY_VERIFY(noticeText(root()).startsWith(QStringLiteral("已存入")));
        // The notice ends with the name under which the image was stored, so accepting the
        // suggestion must bring it back unchanged.
        QVERIFY2(noticeText(root()).endsWith(QStringLiteral("：") + suggested), qPrintable(noticeText(root())));
        // The studio keeps its own file.
        QVERIFY(QFileInfo::exists(*screen->state().fusionLocalPath));
        QCOMPARE(screen->state().fusionLocalPath, draft.fusionLocalPath);
    }

    // Opens two read-only dialogs in turn. The analysis button has three stages: hidden without a
    // fusion image, a notice when there is an image but no analysis, and the dialog once there is
    // a text.
    void examplesAndAnalysisDialogs()
    {
        UgcScreen* screen = open();
        uitest::click(screen->toolbarButton(QStringLiteral("示例")));
        QWidget* box = nullptr;
        QTRY_VERIFY((box = shownDialogBox(root())));
        for (const QString& text :
             {QStringLiteral("示例与卖点"), QStringLiteral("UGC 核心卖点"), QStringLiteral("约 1 分钟长视频"),
              QStringLiteral("音色复刻配音"), QStringLiteral("官方示例成片"), QStringLiteral("场景收尾")}) {
            QVERIFY2(uitest::hasText(box, text), qPrintable(text));
        }
        screenshot(QStringLiteral("ugc-examples"));
        uitest::click(uitest::button(box, QStringLiteral("关闭")));
        QTRY_VERIFY(!shownDialogBox(root()));

        // An address alone is enough to bring up the analysis button; its label then says that no
        // analysis exists yet.
        screen->state().fusionImageUrl = cloud().url(QStringLiteral("/media/gen/f.png"));
        screen->state().rebuild();
        QCOMPARE(screen->materials()->analysisButton()->text(), QStringLiteral("查看视觉分析（暂无）"));
        uitest::click(screen->materials()->analysisButton());
        QTRY_COMPARE(noticeText(root()), QStringLiteral("尚无视觉分析结果，请先生成融合图"));
        screen->state().visualAnalysis = QStringLiteral("暖色调，模特手持保温杯");
        screen->state().rebuild();
        uitest::click(screen->materials()->analysisButton());
        QTRY_VERIFY((box = shownDialogBox(root())));
        QCOMPARE(box->findChild<QPlainTextEdit*>()->toPlainText(), QStringLiteral("暖色调，模特手持保温杯"));
        // The text can be selected but not changed here; the state keeps the only editable copy.
        QVERIFY(box->findChild<QPlainTextEdit*>()->isReadOnly());
        QTRY_VERIFY2(box->findChild<QPlainTextEdit*>()->width() >= 560,
                     qPrintable(QString::number(box->findChild<QPlainTextEdit*>()->width())));
        uitest::click(uitest::button(box, QStringLiteral("关闭")));
        QTRY_VERIFY(!shownDialogBox(root()));
    }

    // A stage still running when the page closes ends at its next step and saves nothing more.
    void closedPageStopsTheRun()
    {
        const QString id = storeDraft(2, false);
        UgcScreen* screen = open(id);
        // Any save owed to the restore is finished first, so a later change of the record could
        // come only from the stage.
        QTRY_VERIFY(!screen->state().autosavePending());
        host().server().clearRequests();
        // The answer is a finished job with a new speech, so a stage still alive would go straight
        // on to the first frames. The 400 ms leave time to close the page before it comes.
        cloud().nextSubmit(
            QStringLiteral("scripts"),
            FakeAnswer::json(
                Json{{"ok", true},
                     {"job",
                      {{"id", "s-1"}, {"status", "completed"}, {"result", {{"steps", {{{"speech", "新口播"}}}}}}}}})
                .delayed(400));
        uitest::click(screen->toolbarButton(QStringLiteral("生成段落脚本")));
        QTRY_VERIFY(screen->state().aiBusy());
        const QPointer<UgcStudioState> state(&screen->state());
        // Uploads made before the closing belong to the stage's normal start; only further ones
        // would be wrong.
        const int uploads = cloud().uploads();
        host().close();
        QTRY_VERIFY(!host().root()->findChild<UgcScreen*>());
        // The state goes with its page, so no autosave of it can come later.
        QVERIFY(!state);
        // The scripts' answer arrives after the page closed. Rounds of answers taken in and
        // background work done, until one brings no new request: nothing followed it.
        QVERIFY(host().server().waitForAnswersTo(QStringLiteral("POST"), QStringLiteral("/api/v1/ai/ugc/scripts"), 1));
        const auto studioRequests = [this] { return cloud().kinds().size() + cloud().uploads(); };
        // Starts at -1 so that at least one round runs, since a count is never negative. The loop
        // ends when a round of settling leaves the sum of jobs and uploads as it was.
        for (qsizetype seen = -1; seen != studioRequests();) {
            seen = studioRequests();
            host().settleAnswers();
            testing::settleBackgroundWork();
        }
        QCOMPARE(cloud().kinds(), QStringList{QStringLiteral("scripts")});
        QCOMPARE(cloud().uploads(), uploads);
        QCOMPARE(cloud().submits(QStringLiteral("first-frame")).size(), 0);
        // The record still has the old speech, so the new text from the late answer was not
        // written.
        QCOMPARE(stored(id)->steps.at(0).speech, QStringLiteral("口播 1"));
    }

    // --- write-backs that arrive late ----------------------------------------------------

private:
    // Each end of the preview's range dragged a fifth inwards, then the trim confirmed.
    void confirmTrim(VideoPreviewDialog* preview)
    {
        RangeSlider* range = preview->rangeSlider();
        const int y = range->height() / 2 + 4;
        const auto at = [range, y](double fraction) { return QPoint(int(30 + fraction * (range->width() - 60)), y); };
        // The left end goes from 0.0 to 0.2 and the right end from 1.0 to 0.8, using the same 30
        // px inset as the trim case above.
        for (const auto& [from, to] : {std::pair(0.0, 0.2), std::pair(1.0, 0.8)}) {
            QTest::mousePress(range, Qt::LeftButton, {}, at(from));
            QTest::mouseMove(range, at((from + to) / 2));
            QTest::mouseMove(range, at(to));
            QTest::mouseRelease(range, Qt::LeftButton, {}, at(to));
        }
        uitest::click(uitest::button(preview, QStringLiteral("确认裁剪并覆盖原文件")));
        QWidget* confirm = nullptr;
        // The preview stays visible underneath, so a result equal to it means the confirmation has
        // not opened yet.
        QTRY_VERIFY((confirm = shownDialogBox(root())) && confirm != preview);
        uitest::click(uitest::button(confirm, QStringLiteral("确认裁剪")));
    }

private Q_SLOTS:
    void lateWriteBackKeepsANewerClip_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("trim of the film") << "trim";
        QTest::newRow("download of the step video") << "download";
    }
    // While the preview works on an old clip, the field it would write to gets a newer one. The
    // finished trim or download must then leave the field alone, both in the state and in the
    // record.
    void lateWriteBackKeepsANewerClip()
    {
        QFETCH(QString, action);
        const bool trim = action == QLatin1String("trim");
        testing::FakeVideoPlayerService players;
        players.prepare = [](testing::FakeVideoPlayer& player) { player.duration = 500; };
        const QString merged = host().file(QStringLiteral("film.mp4"));
        QVERIFY(QFile::copy(cloud().clip(), merged));
        const QString id = storeDraft(1, true, merged);
        if (!trim) {
            UgcDraft draft = *stored(id);
            // The path names a file that was never made, so opening the preview has to download
            // from the address, and the 1500 ms delay leaves time to put in the newer clip.
            draft.steps[0].localVideoPath = host().file(QStringLiteral("deleted-step.mp4"));
            draft.steps[0].videoUrl = cloud().url(QStringLiteral("/media/gen/late-step.mp4"));
            testing::await(UgcHistoryStore().save(draft, kEmail));
            host().server().on("GET", "/media/gen/late-step.mp4",
                               FakeAnswer::file(cloud().clip(), "video/mp4").delayed(1500));
        }
        const QString newer = host().file(QStringLiteral("newer.mp4"));
        QVERIFY(QFile::copy(cloud().clip(), newer));

        UgcScreen* screen = open(id);
        UgcStudioState& state = screen->state();
        // A reference into the live state, so the assignment below changes exactly the field that
        // the write-back will look at.
        std::optional<QString>& field = trim ? state.mergedUrl : state.steps.at(0)->localVideoPath;
        uitest::click((trim ? screen->filmCard()->thumb() : screen->stepCards().at(0)->thumbs().at(1))->picture());
        if (trim) {
            VideoPreviewDialog* preview = nullptr;
            QTRY_VERIFY((preview = shownPreview(root())) && preview->isReady());
            confirmTrim(preview);
            // The newer clip may be put in only once the trim has started, or the preview would
            // not be working on the old one.
            QTRY_VERIFY(preview->isTrimming());
        } else {
            QTRY_VERIFY(host().server().countOf("GET", "/media/gen/late-step.mp4") == 1);
        }
        // A new film merged (or a new step video made) while the preview works on the old one.
        field = newer;
        // A direct assignment announces nothing by itself: rebuild tells the page, and
        // scheduleSave puts the newer path on its way to the record.
        state.rebuild();
        state.scheduleSave();
        if (trim) {
            // The trim still finishes and reports its result; what it must not do is replace the
            // newer path.
            QTRY_VERIFY_WITH_TIMEOUT(screen->banner()->text().startsWith(QStringLiteral("裁剪完成（")), 30000);
        } else {
            VideoPreviewDialog* preview = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((preview = shownPreview(root())) && preview->isReady(), 10000);
            uitest::click(preview->findChild<DialogTitleRow*>()->closeButton());
            QTRY_VERIFY(!shownPreview(root()));
        }
        // Checked in the state first; the record is read only after the pending autosave and its
        // background work are done, so a late overwrite would be caught there too.
        QCOMPARE(field, std::optional<QString>(newer));
        QTRY_VERIFY(!state.autosavePending());
        testing::settleBackgroundWork();
        const UgcDraft saved = *stored(id);
        QCOMPARE(trim ? saved.mergedUrl : saved.steps.at(0).localVideoPath, std::optional<QString>(newer));
    }

    // Signing out takes the page away in the middle of a trim. The trim ends afterwards with no
    // page to take its result, and the stored draft must still name a film that exists and can be
    // read as video.
    void signOutDuringATrimLeavesAFileTheRecordNames()
    {
        testing::FakeVideoPlayerService players;
        players.prepare = [](testing::FakeVideoPlayer& player) { player.duration = 500; };
        // ffmpeg waits behind a held file, so the trim is surely under way when the page goes.
        const QString gate = host().file(QStringLiteral("ffmpeg-gate"));
        testing::HeldFile held(gate);
        QVERIFY(held.isHeld());
        const QString programDir = host().file(QStringLiteral("gated"));
        // Repeats the folder layout of the real runtime, a folder named ffmpeg with the program
        // inside, because only the program folder is overridden.
        QVERIFY(QDir().mkpath(programDir + QStringLiteral("/ffmpeg")));
        // The full path of the real program is worked out now, as the script cannot find it by a
        // relative path or through the overridden folder.
        const QString real = QFileInfo(QStringLiteral(CORVANTA_RUNTIME_DIR "/ffmpeg/ffmpeg")).canonicalFilePath();
        const QString script = programDir + QStringLiteral("/ffmpeg/ffmpeg");
        // The script first reads the held file and so blocks until it is released, then replaces
        // itself with the real ffmpeg and passes its arguments on unchanged.
        testing::writeFile(
            script, QStringLiteral("#!/bin/sh\ncat '%1' > /dev/null\nexec '%2' \"$@\"\n").arg(gate, real).toUtf8());
        // A freshly written file has no execute permission, and without it the program could not
        // be started.
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        FfmpegBin::overrideProgramDirForTesting(programDir);

        const QString merged = host().file(QStringLiteral("film.mp4"));
        QVERIFY(QFile::copy(cloud().clip(), merged));
        // Kept so that the end of the trim can be recognised by changed content if the film is
        // replaced under the same name.
        const QByteArray original = testing::readFile(merged);
        const QString id = storeDraft(1, true, merged);
        UgcScreen* screen = open(id);
        uitest::click(screen->filmCard()->thumb()->picture());
        VideoPreviewDialog* preview = nullptr;
        QTRY_VERIFY((preview = shownPreview(root())) && preview->isReady());
        confirmTrim(preview);
        // The script is now known to be waiting on the gate: the trim has started but cannot have
        // cut anything yet.
        QTRY_VERIFY_WITH_TIMEOUT(held.readerWaiting(), 10000);

        testing::await(host().container().read(authUserProvider).logout());
        QTRY_VERIFY(!host().root()->findChild<UgcScreen*>());
        QTRY_VERIFY(!shownPreview(root()));
        // The sign-out's own work is finished before the gate opens, which fixes the order: the
        // page goes first, the trim ends second.
        testing::settleBackgroundWork();
        held.release({});
        // The trim ends: the source replaced, or gone.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(merged) || testing::readFile(merged) != original, 30000);
        testing::settleBackgroundWork();
        const std::optional<UgcDraft> saved = stored(id);
        QVERIFY(saved && saved->mergedUrl);
        // The path itself is not fixed; what counts is that the record does not point at a film
        // that the trim has removed.
        QVERIFY2(QFileInfo::exists(*saved->mergedUrl), qPrintable(*saved->mergedUrl));
        // Existing is not enough: probing it shows that the file is a complete clip and not a
        // partly written one.
        const testing::ClipInfo info = testing::probeClip(*saved->mergedUrl);
        QVERIFY(info.hasVideo);
    }
};

QTEST_MAIN(TestUgcScreen)
#include "test_ugc_screen.moc"
