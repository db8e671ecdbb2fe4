// The library pickers, the save-to-library dialog, the library image field, the image
// dialog and the shared thumbnails, driven with clicks over the app hosted in the engine view.

#include "support/background_work.h"
#include "signed_in_app.h"
#include "services/template_library_store.h"
#include "support/voice_entries.h"
#include "support/coro_test.h"
#include "support/test_files.h"
#include "ui_helpers.h"
#include "features/img2video/video_result_card.h"
#include "models/gen_result.h"
#include "widgets/choice_chip.h"
#include "widgets/module_screen/result_card.h"
#include "widgets/library_asset_picker.h"
#include "widgets/library_image_field.h"
#include "widgets/library_picker_dialog.h"
#include "widgets/library_prompt_picker.h"
#include "widgets/library_tile.h"
#include "widgets/notice_overlay.h"
#include "widgets/overlay_dialog.h"
#include "widgets/prompt_picker_dialog.h"
#include "widgets/save_to_library.h"
#include "widgets/thumbnail_loader.h"
#include "widgets/thumbnail_view.h"
#include "widgets/tile_grid.h"
#include "widgets/zoomable_image_view.h"

#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace testing;

// The data-driven tests carry these two types as table columns, which QTest stores by metatype.
// The declarations have to stand at global scope, ahead of the first addColumn or QFETCH that
// names the type.
Q_DECLARE_METATYPE(TemplateKind)
Q_DECLARE_METATYPE(QList<TemplateKind>)

namespace {

// Tests use this one instance both to seed the library before a dialog opens and to check what the
// dialog stored afterwards.
TemplateLibraryStore& store() { return TemplateLibraryStore::instance(); }

// Writes a one-colour picture and gives the path back, so a call can stand where a path is
// expected. The file format follows the suffix of the path. RGB32 has no transparency, so the
// colour read back later is the colour filled in.
QString makeImage(const QString& path, QColor color, QSize size = QSize(64, 48))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    // QImage::save does not create missing folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    image.save(path);
    return path;
}

// findChildren walks the object tree and also returns dialogs that are hidden but still alive,
// hence the visibility check. Callers depend on the order of the list: topBox() takes its last
// entry for the dialog on top.
QList<OverlayDialog*> openDialogs(const SignedInApp& hosted)
{
    QList<OverlayDialog*> open;
    for (OverlayDialog* dialog : hosted.view()->findChildren<OverlayDialog*>()) {
        if (dialog->isVisible()) {
            open.append(dialog);
        }
    }
    return open;
}

// The top dialog's box (the last one opened).
QWidget* topBox(const SignedInApp& hosted)
{
    const QList<OverlayDialog*> open = openDialogs(hosted);
    return open.isEmpty() ? nullptr : open.last()->box();
}

// Null-safe looks into the top dialog (none may be open between two dialogs).
bool topHas(const SignedInApp& hosted, const QString& text)
{
    QWidget* box = topBox(hosted);
    return box && uitest::hasText(box, text);
}

// Null means either that no dialog is open or that the top one has no such button. Both cases can
// therefore be polled with QTRY_VERIFY while one dialog gives way to the next.
QAbstractButton* topButton(const SignedInApp& hosted, const QString& text)
{
    QWidget* box = topBox(hosted);
    return box ? uitest::button(box, text) : nullptr;
}

// Visibility is asked relative to root, so a chip counts unless it or a parent below root is
// hidden, whether or not root itself is on screen. The order of the result matters, because the
// tests compare whole lists.
QStringList chipTexts(QWidget* root)
{
    QStringList texts;
    for (ChoiceChip* chip : root->findChildren<ChoiceChip*>()) {
        if (chip->isVisibleTo(root)) {
            texts << chip->text();
        }
    }
    return texts;
}

// Gives the first selected chip, or an empty string when none is selected or there are no chips at
// all, which is what the "no list, no chips" row expects.
QString selectedChip(QWidget* root)
{
    for (ChoiceChip* chip : root->findChildren<ChoiceChip*>()) {
        if (chip->isVisibleTo(root) && chip->isSelected()) {
            return chip->text();
        }
    }
    return {};
}

// Names only the tiles the grid has made so far. For a library longer than the view that is a part
// of the entries, so compare against it only with a few entries. The cast relies on the picker's
// grid holding LibraryTile widgets and nothing else.
QStringList tileNames(LibraryPickerDialog* picker)
{
    QStringList names;
    for (QWidget* tile : picker->grid()->madeTiles()) {
        names << static_cast<LibraryTile*>(tile)->item().name;
    }
    return names;
}

// Empty while no notice is up, so a test can start polling for a text before the notice appears.
QString noticeText(const SignedInApp& hosted)
{
    NoticeOverlay* notice = NoticeOverlay::current(hosted.app());
    return notice ? notice->text() : QString();
}

}  // namespace

// The tests share one pattern. They seed the store or script the file dialog, then start the
// dialog's task through Started without awaiting it, since awaiting would block the very clicks
// that answer it. waitPicker() or a QTRY poll finds the dialog, clicks drive it, and done()
// followed by value() gives the outcome.
class TestLibraryDialogs : public QObject {
    Q_OBJECT

    std::unique_ptr<SignedInApp> m_hosted;
    // Source files for imports live here, apart from the library's own root, so a test can tell a
    // stored copy from the file the user picked.
    std::unique_ptr<QTemporaryDir> m_files;

    // The lambda writes picker anew on each poll, so what comes back is the state of the last one:
    // null when the top box is not a library picker. Waiting for the load to end matters because
    // chips and tiles are read straight afterwards. Callers check for null before using the
    // result.
    LibraryPickerDialog* waitPicker()
    {
        LibraryPickerDialog* picker = nullptr;
        uitest::waitFor([&] {
            picker = qobject_cast<LibraryPickerDialog*>(topBox(*m_hosted));
            return picker && !picker->isLoading();
        });
        return picker;
    }

private Q_SLOTS:
    // QtTest calls this before each test function and again for each data row, so a row starts
    // with a newly signed-in app and an empty folder and cannot see what the row before it did.
    void init()
    {
        m_hosted = std::make_unique<SignedInApp>();
        m_files = std::make_unique<QTemporaryDir>();
    }

    // The app goes before the folder, since its pickers and image fields may still be showing
    // files from there.
    void cleanup()
    {
        m_hosted.reset();
        m_files.reset();
    }

    // The rows spell out how the chip list is formed. A kind already in the allowed list keeps its
    // place, as scene stays second of four. A kind missing from it is put in front, so model with
    // {scene} gives model, scene. Repeats collapse, so fusion with {model, model} gives two chips,
    // not three.
    void pickerOffersKinds_data()
    {
        QTest::addColumn<TemplateKind>("kind");
        QTest::addColumn<QList<TemplateKind>>("allowed");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<QString>("selected");
        QTest::newRow("scene among the image kinds")
            << TemplateKind::scene
            << QList<TemplateKind>{TemplateKind::assetImage, TemplateKind::scene, TemplateKind::model,
                                   TemplateKind::fusion}
            << QStringList{"素材图片", "场景库", "模特库", "融合图库"} << QStringLiteral("场景库");
        QTest::newRow("model put in front of scene") << TemplateKind::model << QList<TemplateKind>{TemplateKind::scene}
                                                     << QStringList{"模特库", "场景库"} << QStringLiteral("模特库");
        QTest::newRow("repeats dropped") << TemplateKind::fusion
                                         << QList<TemplateKind>{TemplateKind::model, TemplateKind::model}
                                         << QStringList{"融合图库", "模特库"} << QStringLiteral("融合图库");
        // An empty allowed list means the kind is fixed: no chips are shown and therefore none is
        // selected.
        QTest::newRow("no list, no chips")
            << TemplateKind::model << QList<TemplateKind>{} << QStringList{} << QString();
    }

    void pickerOffersKinds()
    {
        QFETCH(TemplateKind, kind);
        QFETCH(QList<TemplateKind>, allowed);
        QFETCH(QStringList, chips);
        QFETCH(QString, selected);
        // The pick is left unanswered here. cleanup() takes the app down with the picker still
        // open, and the shared state inside Started outlives this local if the task still writes
        // to it.
        Started<std::optional<QString>> picked(showLibraryAssetPicker(m_hosted->context(), kind, allowed));
        LibraryPickerDialog* picker = waitPicker();
        QVERIFY(picker);
        QCOMPARE(chipTexts(picker), chips);
        QCOMPARE(selectedChip(picker), selected);
        // Title and hint are built from the starting kind, not from the first chip. In the first
        // row the first chip is 素材图片 while both texts must speak of the scene kind.
        QVERIFY(uitest::hasText(picker, QStringLiteral("选择") + TemplateKindX::itemLabel(kind)));
        QVERIFY(uitest::hasText(picker, QStringLiteral("优先从") + TemplateKindX::label(kind) +
                                            QStringLiteral("选用；库中没有时再从本机导入。")));
        // The caption over the chips must come and go with them.
        QCOMPARE(uitest::hasText(picker, QStringLiteral("图库来源")), !chips.isEmpty());
    }

    // Follows one pick from a model list over to scenes and checks that tiles, title and result
    // all follow the switch.
    void pickerSwitchesKindAndPicksEntry()
    {
        const QString sceneFile = makeImage(m_files->filePath("beach.png"), Qt::blue);
        const QString modelFile = makeImage(m_files->filePath("anna.png"), Qt::red);
        const TemplateItem scene = await(store().importFile(TemplateKind::scene, sceneFile, QStringLiteral("海滩")));
        await(store().importFile(TemplateKind::model, modelFile, QStringLiteral("安娜")));
        // An entry whose file is gone stays hidden.
        const TemplateItem gone = await(store().importFile(TemplateKind::scene, sceneFile, QStringLiteral("旧场景")));
        // Both scene entries come from the same beach.png, yet each has its own stored file.
        // Removing this one leaves the other intact, so the scene list below must hold 海滩 alone.
        QVERIFY(QFile::remove(gone.filePath));

        Started<std::optional<QString>> picked(showLibraryAssetPicker(m_hosted->context(), TemplateKind::model,
                                                                      {TemplateKind::model, TemplateKind::scene}));
        LibraryPickerDialog* picker = waitPicker();
        QVERIFY(picker);
        QTRY_COMPARE(tileNames(picker), QStringList{"安娜"});
        uitest::click(uitest::button(picker, QStringLiteral("场景库")));
        // isLoading() by itself could be false because the switch has not begun yet. Asking for
        // the new kind as well makes sure the finished load is the one for scenes.
        QTRY_VERIFY(!picker->isLoading() && picker->currentKind() == TemplateKind::scene);
        QTRY_COMPARE(tileNames(picker), QStringList{"海滩"});
        QVERIFY(uitest::hasText(picker, QStringLiteral("选择场景")));
        auto* tile = static_cast<LibraryTile*>(picker->grid()->tileAt(0));
        QTRY_COMPARE(tile->thumbnail()->state(), ThumbnailView::State::Loaded);
        uitest::click(tile);
        QTRY_VERIFY(picked.done());
        // The result is the path inside the library, taken from the item importFile returned, not
        // the path of beach.png.
        QCOMPARE(picked.value(), std::optional<QString>(scene.filePath));
        // Polled, because the dialog may still be closing at the moment its result is delivered.
        QTRY_VERIFY(openDialogs(*m_hosted).isEmpty());
    }

    void pickerFiltersVoicesByGender()
    {
        const QString audio = m_files->filePath("voice.mp3");
        // The import does not decode the audio, so filler bytes under an .mp3 name are enough.
        writeFile(audio, QByteArray(2048, 'a'));
        await(store().importFile(TemplateKind::voice, audio, QStringLiteral("女一"), VoiceGender::female));
        await(store().importFile(TemplateKind::voice, audio, QStringLiteral("男一"), VoiceGender::male));
        // A voice without a gender is listed under neither chip.
        testing::addVoiceWithoutGender(QStringLiteral("无性别"), audio);
        // Shows that the voice without a gender really is in the library. Without this check its
        // absence from both chips below would prove nothing.
        QCOMPARE(await(store().list(TemplateKind::voice)).size(), 3);
        Started<std::optional<QString>> picked(showLibraryAssetPicker(m_hosted->context(), TemplateKind::voice));
        LibraryPickerDialog* picker = waitPicker();
        QVERIFY(picker);
        QCOMPARE(chipTexts(picker), (QStringList{"女声", "男声"}));
        // With no gender passed in, the picker opens on the female voices.
        QCOMPARE(selectedChip(picker), QStringLiteral("女声"));
        QTRY_COMPARE(tileNames(picker), QStringList{"女一"});
        uitest::click(uitest::button(picker, QStringLiteral("男声")));
        // As with a kind switch, the new gender is part of the condition so that the idle state
        // before the reload is not mistaken for its end.
        QTRY_VERIFY(!picker->isLoading() && picker->gender() == VoiceGender::male);
        QTRY_COMPARE(tileNames(picker), QStringList{"男一"});
        QCOMPARE(selectedChip(picker), QStringLiteral("男声"));
        openDialogs(*m_hosted).last()->dismiss();
        // Has to come before the comparison: Started holds nullopt from the beginning, so the next
        // line alone would pass even if the dismissal never ended the task.
        QTRY_VERIFY(picked.done());
        QCOMPARE(picked.value(), std::nullopt);
    }

    void pickerShowsEmptyLibrary_data()
    {
        QTest::addColumn<TemplateKind>("kind");
        QTest::addColumn<QString>("label");
        QTest::newRow("voice") << TemplateKind::voice << QStringLiteral("语音库");
        QTest::newRow("material video") << TemplateKind::assetVideo << QStringLiteral("素材视频");
        QTest::newRow("model") << TemplateKind::model << QStringLiteral("模特库");
    }

    // The library starts empty for each row, so nothing needs to be removed first. The expected
    // text contains a line break and must match as one string, with the kind's label in front.
    void pickerShowsEmptyLibrary()
    {
        QFETCH(TemplateKind, kind);
        QFETCH(QString, label);
        Started<std::optional<QString>> picked(showLibraryAssetPicker(m_hosted->context(), kind));
        LibraryPickerDialog* picker = waitPicker();
        QVERIFY(picker);
        QVERIFY(uitest::hasText(picker, label + QStringLiteral("还是空的\n可从本机导入并加入模版库")));
        // One row is enough for the picture; letting each row save under this name would overwrite
        // it.
        if (kind == TemplateKind::voice) {
            m_hosted->screenshot(QStringLiteral("asset-picker-empty"));
        }
    }

    // Picking a local file without storing it must hand back the very path the file dialog gave
    // and leave the library empty.
    void useLocalFileStoresNothing()
    {
        const QString local = makeImage(m_files->filePath("mine.png"), Qt::green);
        // The scripted dialog takes its answers from this list, so it has to be filled before the
        // click that opens it.
        m_hosted->fileDialog().answers = {local};
        Started<std::optional<QString>> picked(showLibraryAssetPicker(m_hosted->context(), TemplateKind::scene));
        LibraryPickerDialog* picker = waitPicker();
        QVERIFY(picker);
        uitest::click(uitest::button(picker, QStringLiteral("仅用本机文件（不入库）")));
        QTRY_VERIFY(picked.done());
        QCOMPARE(picked.value(), std::optional<QString>(local));
        QCOMPARE(m_hosted->fileDialog().requests.size(), 1);
        // An ordered comparison: the extensions must be offered in exactly this sequence, not
        // merely as the same set.
        QCOMPARE(m_hosted->fileDialog().requests.first().extensions,
                 (QStringList{"bmp", "gif", "jpeg", "jpg", "png", "webp"}));
        QVERIFY(await(store().list(TemplateKind::scene)).isEmpty());
    }

    // Surrounding blanks are trimmed from a typed name. When nothing is typed the name falls back
    // to the file's base name, where only the last suffix is cut: photo.v2.png gives photo.v2, not
    // photo.
    void importAndUseStoresTheFile_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("storedName");
        QTest::newRow("typed name") << QStringLiteral("  我的模特 ") << QStringLiteral("我的模特");
        QTest::newRow("cleared name falls back to the base name") << QString() << QStringLiteral("photo.v2");
    }

    // Importing asks for a name in a second dialog over the picker, and confirming that dialog
    // both stores the file and completes the pick.
    void importAndUseStoresTheFile()
    {
        QFETCH(QString, typed);
        QFETCH(QString, storedName);
        const QString local = makeImage(m_files->filePath("photo.v2.png"), Qt::yellow);
        m_hosted->fileDialog().answers = {local};
        Started<std::optional<QString>> picked(showLibraryAssetPicker(m_hosted->context(), TemplateKind::model));
        LibraryPickerDialog* picker = waitPicker();
        QVERIFY(picker);
        uitest::click(uitest::button(picker, QStringLiteral("从本机导入并选用")));
        QLineEdit* field = nullptr;
        // Assigning inside the condition keeps the pointer from the poll that succeeded. The
        // topBox() check comes first because for a moment no dialog may be open, and while the
        // picker is still on top the poll simply goes on until a line edit is found.
        QTRY_VERIFY(topBox(*m_hosted) && (field = topBox(*m_hosted)->findChild<QLineEdit*>()) != nullptr);
        QVERIFY(topHas(*m_hosted, QStringLiteral("加入模特库")));
        QCOMPARE(field->text(), QStringLiteral("photo.v2"));
        // focusWidget() tells which child would have the focus in its window, so this holds even
        // if the desktop has not made the window active.
        QTRY_COMPARE(field->window()->focusWidget(), field);
        // The field comes prefilled, so it has to be emptied first. In the second row the insert
        // then adds nothing and the name stays empty for the fallback.
        field->clear();
        field->insert(typed);  // CJK text cannot be typed key by key
        uitest::click(topButton(*m_hosted, QStringLiteral("确定")));
        QTRY_VERIFY(picked.done());
        const QList<TemplateItem> listed = await(store().list(TemplateKind::model));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().name, storedName);
        // The pick returns the stored copy, and the next line shows that it lies under the
        // library's root. The picked file itself must still exist afterwards: an import copies, it
        // does not move.
        QCOMPARE(picked.value(), std::optional<QString>(listed.first().filePath));
        QVERIFY(listed.first().filePath.startsWith(store().rootDir()));
        QVERIFY(QFile::exists(local));
    }

    // A voice import passes through three dialogs in a fixed order: the file dialog, the gender
    // question, then the name. Each is awaited before it is clicked, since it opens only after the
    // one before has been answered.
    void importVoiceAsksTheGender()
    {
        // The upper-case suffix is on purpose. The file must be accepted although the offered
        // extensions are lower case, and the stored path must keep .WAV as it was.
        const QString local = m_files->filePath("hello.WAV");
        writeFile(local, QByteArray(4096, 'w'));
        m_hosted->fileDialog().answers = {local};
        Started<std::optional<QString>> picked(showLibraryAssetPicker(m_hosted->context(), TemplateKind::voice));
        LibraryPickerDialog* picker = waitPicker();
        QVERIFY(picker);
        uitest::click(uitest::button(picker, QStringLiteral("从本机导入并选用")));
        QTRY_VERIFY(topHas(*m_hosted, QStringLiteral("选择音色性别")));
        QVERIFY(topHas(*m_hosted, QStringLiteral("语音库按男女声分类存放，便于后续选用。")));
        QCOMPARE(m_hosted->fileDialog().requests.first().extensions,
                 (QStringList{"mp3", "wav", "m4a", "aac", "flac", "ogg"}));
        uitest::click(topButton(*m_hosted, QStringLiteral("男声")));
        QTRY_VERIFY(topHas(*m_hosted, QStringLiteral("加入语音库")));
        // The answer also moves the picker itself to the male voices; it opens on the female ones
        // when no gender is given.
        QCOMPARE(picker->gender(), VoiceGender::male);
        uitest::click(topButton(*m_hosted, QStringLiteral("确定")));
        QTRY_VERIFY(picked.done());
        // The gender decides the folder a voice is stored in, not only a field of its entry.
        QVERIFY(picked.value()->contains(QStringLiteral("/voices/male/")));
        QVERIFY(picked.value()->endsWith(QStringLiteral(".WAV")));
        QCOMPARE(await(store().list(TemplateKind::voice, VoiceGender::male)).size(), 1);
    }

    // Cancelling a later step must lead back to the picker, not end the pick. Two rounds cover the
    // two places where a user can back out.
    void cancelledStepsKeepThePickerOpen()
    {
        const QString local = makeImage(m_files->filePath("a.png"), Qt::gray);
        // The file dialog cancelled, then the name dialog cancelled.
        m_hosted->fileDialog().answers = {std::nullopt, local};
        Started<std::optional<QString>> picked(showLibraryAssetPicker(m_hosted->context(), TemplateKind::fusion));
        LibraryPickerDialog* picker = waitPicker();
        QVERIFY(picker);
        uitest::click(uitest::button(picker, QStringLiteral("从本机导入并选用")));
        QTRY_COMPARE(m_hosted->fileDialog().requests.size(), 1);
        // The cancelled pick has been answered; a name dialog it would open opens by now.
        testing::settleBackgroundWork();
        // One open dialog is the picker alone, so the cancelled file dialog did not lead on to a
        // name dialog.
        QCOMPARE(openDialogs(*m_hosted).size(), 1);
        uitest::click(uitest::button(picker, QStringLiteral("从本机导入并选用")));
        QTRY_VERIFY(topButton(*m_hosted, QStringLiteral("取消")));
        uitest::click(topButton(*m_hosted, QStringLiteral("取消")));
        // Back to one dialog after the name dialog was cancelled. The pick must still be pending
        // and nothing may have been stored.
        QTRY_COMPARE(openDialogs(*m_hosted).size(), 1);
        QVERIFY(!picked.done());
        QVERIFY(await(store().list(TemplateKind::fusion)).isEmpty());
    }

    void failedImportShowsNoticeAndStaysOpen()
    {
        // Only a path, the file is never created. The name dialog opens all the same; the failure
        // comes when the import is confirmed and the store looks for the file.
        const QString missing = m_files->filePath("gone.png");
        m_hosted->fileDialog().answers = {missing};
        Started<std::optional<QString>> picked(showLibraryAssetPicker(m_hosted->context(), TemplateKind::scene));
        LibraryPickerDialog* picker = waitPicker();
        QVERIFY(picker);
        uitest::click(uitest::button(picker, QStringLiteral("从本机导入并选用")));
        QTRY_VERIFY(topButton(*m_hosted, QStringLiteral("确定")));
        uitest::click(topButton(*m_hosted, QStringLiteral("确定")));
        // The notice ends with the full path of the missing file, which the expected text repeats
        // exactly.
        QTRY_COMPARE(noticeText(*m_hosted), QStringLiteral("导入失败：文件不存在：") + missing);
        QCOMPARE(openDialogs(*m_hosted).size(), 1);
        // Counting one dialog is not enough: this makes sure the one left is the same picker and
        // not a new one.
        QCOMPARE(topBox(*m_hosted), picker);
        QVERIFY(!picked.done());
    }

    // A picture that cannot be decoded must not disturb its neighbours: one tile turns to Broken
    // while the other still loads.
    void brokenImageTileShowsFallback()
    {
        const QString bad = m_files->filePath("bad.png");
        // The store takes the file because it does not look into the picture. Only decoding for
        // the thumbnail finds out that it is broken.
        writeFile(bad, QByteArray("not a picture"));
        await(store().importFile(TemplateKind::assetImage, bad, QStringLiteral("坏图")));
        const QString good = makeImage(m_files->filePath("good.png"), Qt::cyan);
        await(store().importFile(TemplateKind::assetImage, good, QStringLiteral("好图")));
        Started<std::optional<QString>> picked(showLibraryAssetPicker(m_hosted->context(), TemplateKind::assetImage));
        LibraryPickerDialog* picker = waitPicker();
        QVERIFY(picker);
        QTRY_COMPARE(picker->grid()->madeTiles().size(), 2);
        // Entries are listed newest first, so the good picture, imported second, is tile 0 and the
        // broken one is tile 1.
        auto* newest = static_cast<LibraryTile*>(picker->grid()->tileAt(0));
        auto* oldest = static_cast<LibraryTile*>(picker->grid()->tileAt(1));
        QTRY_COMPARE(newest->thumbnail()->state(), ThumbnailView::State::Loaded);
        QTRY_COMPARE(oldest->thumbnail()->state(), ThumbnailView::State::Broken);
        // An exact match is fair here: PNG is lossless, and scaling a picture of one colour leaves
        // that colour as it was.
        QCOMPARE(newest->thumbnail()->picture().toImage().pixelColor(5, 5), QColor(Qt::cyan));
    }

    // An image result or a video poster whose file cannot be decoded is a plain box.
    void undecodableResultPicturesArePlainBoxes_data()
    {
        QTest::addColumn<bool>("video");
        QTest::newRow("image result") << false;
        QTest::newRow("video poster") << true;
    }
    // Builds the card directly on the current page, without generating anything, then checks the
    // drawn pixels as well as the state, so an icon or a stray text in the box would be noticed.
    void undecodableResultPicturesArePlainBoxes()
    {
        QFETCH(bool, video);
        const QString bad = m_files->filePath("bad.png");
        writeFile(bad, QByteArray("not a picture"));
        QWidget* page = m_hosted->app()->currentPage();
        QWidget* card = nullptr;
        if (video) {
            VideoResultCard::Content content;
            content.id = QStringLiteral("v1");
            content.posterSize = QSize(100, 130);
            content.posterPath = bad;
            content.headline = QStringLiteral("视频");
            card = new VideoResultCard(m_hosted->context(), content, true, page);
        } else {
            GenResult result;
            result.id = QStringLiteral("r1");
            result.localPath = bad;
            card =
                new ResultCard(m_hosted->context(), result, QStringLiteral("刚刚"), true, ResultCard::Actions{}, page);
        }
        // The card is placed and sized by hand, as no layout does it here. expandedTo keeps the
        // size hint but guarantees at least 420 x 160.
        card->move(40, 120);
        card->resize(card->sizeHint().expandedTo(QSize(420, 160)));
        card->show();
        auto* picture = card->findChild<ThumbnailView*>();
        QVERIFY(picture);
        QTRY_COMPARE(picture->state(), ThumbnailView::State::Broken);
        // RGB32 gives the pixels a uniform opaque format, so the values can be compared as plain
        // numbers.
        const QImage shown = picture->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The outer 14 px on each side are left out, so only the inside of the box is judged. Its
        // top left pixel is the reference colour.
        const QRect inner = shown.rect().adjusted(14, 14, -14, -14);
        const QRgb box = shown.pixel(inner.topLeft());
        int others = 0;
        // QRect's bottom() and right() are the last row and column inside the rectangle, hence <=.
        // Each pixel that differs from the reference adds 1, so a total of 0 means one flat
        // colour.
        for (int y = inner.top(); y <= inner.bottom(); ++y) {
            for (int x = inner.left(); x <= inner.right(); ++x) {
                others += shown.pixel(x, y) != box;
            }
        }
        QCOMPARE(others, 0);
        m_hosted->screenshot(video ? QStringLiteral("undecodable-video-poster") : QStringLiteral("undecodable-result"));
    }

    // A picker taller or wider than the window keeps 28 from its top and bottom and 40 from
    // its sides.
    void pickerKeepsItsRoomFromTheWindowEdges()
    {
        Started<std::optional<QString>> picked(showLibraryAssetPicker(m_hosted->context(), TemplateKind::scene));
        LibraryPickerDialog* picker = waitPicker();
        QVERIFY(picker);
        QWidget* window = m_hosted->app()->window();
        window->resize(600, 480);
        QTRY_COMPARE(m_hosted->app()->size(), QSize(600, 480));
        // A lambda, because the geometry has to be read anew on each poll while the layout
        // settles. The widget's geometry includes its shadow, which the margins take off again.
        const auto box = [picker] { return picker->geometry().marginsRemoved(picker->shadowMargins()); };
        QTRY_COMPARE(box().top(), 28);
        // bottom() is the last row inside the box, so it is measured from row 479, the last one of
        // a 480 high window. A gap of 28 puts it at 451, which makes the box 424 high: 480 less
        // twice 28. The sides work the same way with 40, leaving 520 of 600.
        QCOMPARE(480 - 1 - box().bottom(), 28);
        QCOMPARE(box().left(), 40);
        QCOMPARE(600 - 1 - box().right(), 40);
        window->resize(1280, 720);
        QTRY_COMPARE(m_hosted->app()->size(), QSize(1280, 720));
    }

    // Seeds six scenes with pictures of different widths and one overlong name, then checks the
    // tile and box measures before saving the picture.
    void pickerScreenshotWithEntries()
    {
        const QColor colors[] = {QColor(0x0F, 0x76, 0x6E), QColor(0xE1, 0x1D, 0x48), QColor(0xF5, 0x9E, 0x0B),
                                 QColor(0x63, 0x66, 0xF1), QColor(0x0E, 0x74, 0x90), QColor(0x84, 0xCC, 0x16)};
        const QStringList names{"海边日落", "城市街角", "一个名字很长很长需要在两行内截断显示的场景",
                                "咖啡馆",   "雪山",     "花园"};
        for (int i = 0; i < names.size(); ++i) {
            // The width grows with the index, from 300 to 500 at a height of 220, so the tiles
            // have to deal with different proportions. colors and names run in step and must keep
            // the same length.
            const QString file =
                makeImage(m_files->filePath(QStringLiteral("s%1.png").arg(i)), colors[i], QSize(300 + i * 40, 220));
            await(store().importFile(TemplateKind::scene, file, names[i]));
        }
        Started<std::optional<QString>> picked(showLibraryAssetPicker(
            m_hosted->context(), TemplateKind::scene,
            {TemplateKind::assetImage, TemplateKind::scene, TemplateKind::model, TemplateKind::fusion}));
        LibraryPickerDialog* picker = waitPicker();
        QVERIFY(picker);
        QTRY_COMPARE(picker->grid()->madeTiles().size(), names.size());
        const QList<QWidget*> made = picker->grid()->madeTiles();
        // Six tiles exist before their pictures do. Without this wait the screenshot could show
        // thumbnails that are still loading.
        QTRY_VERIFY(std::all_of(made.begin(), made.end(), [](QWidget* t) {
            return static_cast<LibraryTile*>(t)->thumbnail()->state() == ThumbnailView::State::Loaded;
        }));
        // Tiles fill the width, at most 150 wide, 10 apart, 0.82 wide per high.
        const QSize tile = picker->grid()->tileSize();
        QVERIFY(tile.width() <= 150);
        // Whole pixels cannot hit the ratio exactly, so a little slack is needed. A tile 150 wide
        // would be 183 high, and 150 / 183 is 0.8197.
        QVERIFY(qAbs(tile.width() / double(tile.height()) - 0.82) < 0.02);
        const QRect box = picker->geometry().marginsRemoved(picker->shadowMargins());
        // The limits of 720 x 560 are for the box without its shadow.
        QVERIFY(box.width() <= 720);
        QVERIFY(box.height() <= 560);
        m_hosted->screenshot(QStringLiteral("asset-picker"));
    }

    // Two picks in a row: a blank prompt, which must still count as chosen, and a normal one,
    // whose text must come back trimmed.
    void promptPickerListsAndPicks()
    {
        const TemplateItem hello =
            await(store().savePrompt(QStringLiteral("  a cat on a sofa, soft light \n"), QStringLiteral("猫咪")));
        // The store refuses a prompt without content, so this one is saved with a letter and its
        // file is then overwritten with blanks.
        const TemplateItem blank = await(store().savePrompt(QStringLiteral("x"), QStringLiteral("空白")));
        writeFile(blank.filePath, QByteArray("   \n  "));
        Started<std::optional<QString>> picked(showLibraryPromptPicker(m_hosted->context()));
        PromptPickerDialog* picker = nullptr;
        // The cast gives null while another dialog or none is on top, and && then keeps
        // isLoading() from being called on it.
        QTRY_VERIFY((picker = qobject_cast<PromptPickerDialog*>(topBox(*m_hosted))) && !picker->isLoading());
        QVERIFY(uitest::hasText(picker, QStringLiteral("选择 Prompt")));
        QVERIFY(uitest::hasText(picker, QStringLiteral("从 Prompt 库选用常用提示词；也可新建一条并立即使用。")));
        QAbstractButton* blankItem = nullptr;
        QTRY_VERIFY((blankItem = uitest::button(picker, QStringLiteral("空白"))) != nullptr);
        QVERIFY(uitest::button(picker, QStringLiteral("猫咪")));
        m_hosted->screenshot(QStringLiteral("prompt-picker"));
        uitest::click(blankItem);
        QTRY_VERIFY(picked.done());
        // An optional that holds an empty text: the user did choose something. A dismissed picker
        // gives nullopt instead, and the two must not be mixed up.
        QCOMPARE(picked.value(), std::optional<QString>(QString()));

        Started<std::optional<QString>> again(showLibraryPromptPicker(m_hosted->context()));
        // picker has to be looked up again, since the pointer from the first round belongs to a
        // dialog that has been closed.
        QTRY_VERIFY((picker = qobject_cast<PromptPickerDialog*>(topBox(*m_hosted))) && !picker->isLoading());
        QTRY_VERIFY(uitest::button(picker, QStringLiteral("猫咪")));
        uitest::click(uitest::button(picker, QStringLiteral("猫咪")));
        QTRY_VERIFY(again.done());
        // The line break and the blanks around the saved text are gone; those inside it stay.
        QCOMPARE(again.value(), std::optional<QString>(QStringLiteral("a cat on a sofa, soft light")));
        Q_UNUSED(hello);
    }

    // Starts with an empty library, lets a save fail, then succeeds in the same dialog without
    // reopening it.
    void promptPickerEmptyAndCreate()
    {
        Started<std::optional<QString>> picked(showLibraryPromptPicker(m_hosted->context()));
        PromptPickerDialog* picker = nullptr;
        QTRY_VERIFY((picker = qobject_cast<PromptPickerDialog*>(topBox(*m_hosted))) && !picker->isLoading());
        QVERIFY(uitest::hasText(picker, QStringLiteral("Prompt 库还是空的")));

        // Empty content fails in the store; the new prompt's dialog stays open over the picker.
        uitest::click(uitest::button(picker, QStringLiteral("新建并选用")));
        QTRY_VERIFY(topHas(*m_hosted, QStringLiteral("新建 Prompt 并选用")));
        uitest::click(topButton(*m_hosted, QStringLiteral("保存并选用")));
        QTRY_COMPARE(noticeText(*m_hosted), QStringLiteral("保存失败：Prompt内容不能为空"));
        // Lets late work finish before the checks below. A dialog that closed itself shortly after
        // the notice would otherwise still be seen as open.
        testing::settleBackgroundWork();
        QVERIFY(topHas(*m_hosted, QStringLiteral("新建 Prompt 并选用")));
        QVERIFY(picker->isVisible());
        QVERIFY(!picked.done());

        QPlainTextEdit* content = nullptr;
        // The content editor is looked up in the top box, so the picker underneath is not
        // searched.
        QTRY_VERIFY(topBox(*m_hosted) && (content = topBox(*m_hosted)->findChild<QPlainTextEdit*>()) != nullptr);
        // Plain Latin text can be typed key by key, which sends the editor real key events. The
        // blanks at both ends are there to be trimmed.
        QTest::keyClicks(content, QStringLiteral("  sunrise over hills  "));
        uitest::click(topButton(*m_hosted, QStringLiteral("保存并选用")));
        QTRY_VERIFY(picked.done());
        QCOMPARE(picked.value(), std::optional<QString>(QStringLiteral("sunrise over hills")));
        const QList<TemplateItem> prompts = await(store().list(TemplateKind::prompt));
        QCOMPARE(prompts.size(), 1);
        // The name was left empty, so the store falls back to this one.
        QCOMPARE(prompts.first().name, QStringLiteral("Prompt"));
    }

    // Unlike the picker, the save dialog fills in a list of its own when none is given: an image
    // kind gets the four image kinds in a fixed order, so model stays third and is not moved to
    // the front. For a video, no list and a list with only its own kind both mean no chips. A
    // given list follows the picker's rule, with the kind in front and repeats dropped.
    void saveDialogOffersKinds_data()
    {
        QTest::addColumn<TemplateKind>("kind");
        QTest::addColumn<QList<TemplateKind>>("allowed");
        QTest::addColumn<QStringList>("chips");
        QTest::newRow("material image, no list") << TemplateKind::assetImage << QList<TemplateKind>{}
                                                 << QStringList{"素材图片", "场景库", "模特库", "融合图库"};
        QTest::newRow("model, no list") << TemplateKind::model << QList<TemplateKind>{}
                                        << QStringList{"素材图片", "场景库", "模特库", "融合图库"};
        QTest::newRow("material video alone")
            << TemplateKind::assetVideo << QList<TemplateKind>{TemplateKind::assetVideo} << QStringList{};
        QTest::newRow("video, no list") << TemplateKind::assetVideo << QList<TemplateKind>{} << QStringList{};
        QTest::newRow("allowed list, kind in front")
            << TemplateKind::fusion << QList<TemplateKind>{TemplateKind::scene, TemplateKind::scene}
            << QStringList{"融合图库", "场景库"};
    }

    // Checks what the dialog offers, then cancels, so each row also confirms that backing out
    // stores nothing under its kind.
    void saveDialogOffersKinds()
    {
        QFETCH(TemplateKind, kind);
        QFETCH(QList<TemplateKind>, allowed);
        QFETCH(QStringList, chips);
        // A PNG serves for the video rows too: the dialog is cancelled before the file would be
        // stored.
        const QString file = makeImage(m_files->filePath("result.png"), Qt::magenta);
        Started<std::optional<TemplateItem>> saved(
            savePathToLibrary(m_hosted->context(), QStringLiteral("文生图"), kind, file, allowed));
        QTRY_VERIFY(topButton(*m_hosted, QStringLiteral("保存")));
        QWidget* box = topBox(*m_hosted);
        QCOMPARE(chipTexts(box), chips);
        QCOMPARE(uitest::hasText(box, QStringLiteral("分类")), !chips.isEmpty());
        // Without chips there is no selection to compare; the kind then shows only in the text
        // below.
        if (!chips.isEmpty()) {
            QCOMPARE(selectedChip(box), TemplateKindX::label(kind));
        }
        QVERIFY(uitest::hasText(box, QStringLiteral("存入") + TemplateKindX::label(kind)));
        QCOMPARE(box->findChild<QLineEdit*>()->text(), QStringLiteral("文生图"));
        // The QByteArray on one side makes this compare the text of the tags, where two plain char
        // pointers would be compared by address.
        if (QTest::currentDataTag() == QByteArray("material image, no list")) {
            m_hosted->screenshot(QStringLiteral("save-to-library"));
        }
        uitest::click(uitest::button(box, QStringLiteral("取消")));
        QTRY_VERIFY(saved.done());
        // A cancelled save gives an optional without a value, and done() above rules out the one
        // Started begins with.
        QCOMPARE(saved.value().has_value(), false);
        QVERIFY(await(store().list(kind)).isEmpty());
    }

    // The kind passed in is only the starting choice: the entry must be stored under the chip
    // selected at the time of saving.
    void saveStoresUnderChosenKind()
    {
        const QString file = makeImage(m_files->filePath("out.png"), Qt::darkGreen);
        Started<std::optional<TemplateItem>> saved(
            savePathToLibrary(m_hosted->context(), QStringLiteral("图生图"), TemplateKind::assetImage, file));
        QTRY_VERIFY(topButton(*m_hosted, QStringLiteral("保存")));
        QWidget* box = topBox(*m_hosted);
        uitest::click(uitest::button(box, QStringLiteral("融合图库")));
        // Checked at once, without a poll: the text has to follow the chip within the click.
        QVERIFY(uitest::hasText(box, QStringLiteral("存入融合图库")));
        QCOMPARE(selectedChip(box), QStringLiteral("融合图库"));
        // An empty name stores the entry under the kind's item label.
        box->findChild<QLineEdit*>()->setText(QStringLiteral("   "));
        uitest::click(uitest::button(box, QStringLiteral("保存")));
        QTRY_VERIFY(saved.done());
        QVERIFY(saved.value().has_value());
        QCOMPARE(saved.value()->kind, TemplateKind::fusion);
        QCOMPARE(saved.value()->name, QStringLiteral("融合图"));
        // The notice names the kind's label and then the name as stored, so it shows the fallback
        // and not the blanks that were typed.
        QCOMPARE(noticeText(*m_hosted), QStringLiteral("已存入融合图库：融合图"));
        // Saving copies the file; the generated result stays where it was.
        QVERIFY(QFile::exists(file));
        QCOMPARE(await(store().list(TemplateKind::fusion)).size(), 1);
    }

    // The gender question comes before the save dialog and is the same one the picker's import
    // asks, only without the line that explains the sorting.
    void saveVoiceAsksGenderWithoutExplanation()
    {
        const QString file = m_files->filePath("dub.mp3");
        writeFile(file, QByteArray(1024, 'd'));
        Started<std::optional<TemplateItem>> saved(
            savePathToLibrary(m_hosted->context(), QStringLiteral("配音"), TemplateKind::voice, file));
        QTRY_VERIFY(topHas(*m_hosted, QStringLiteral("选择音色性别")));
        QVERIFY(!topHas(*m_hosted, QStringLiteral("语音库按男女声分类存放，便于后续选用。")));
        uitest::click(topButton(*m_hosted, QStringLiteral("女声")));
        QTRY_VERIFY(topHas(*m_hosted, QStringLiteral("存入语音库")));
        uitest::click(topButton(*m_hosted, QStringLiteral("保存")));
        QTRY_VERIFY(saved.done());
        QVERIFY(saved.value().has_value());
        QCOMPARE(saved.value()->gender, std::optional<VoiceGender>(VoiceGender::female));
        QCOMPARE(noticeText(*m_hosted), QStringLiteral("已存入语音库：配音"));

        // Dismissing the gender dialog stores nothing.
        Started<std::optional<TemplateItem>> dismissed(
            savePathToLibrary(m_hosted->context(), QStringLiteral("配音"), TemplateKind::voice, file));
        QTRY_VERIFY(topHas(*m_hosted, QStringLiteral("选择音色性别")));
        uitest::click(topButton(*m_hosted, QStringLiteral("取消")));
        QTRY_VERIFY(dismissed.done());
        QCOMPARE(dismissed.value().has_value(), false);
        // Still 1, the voice saved in the first half. The dismissed round added none.
        QCOMPARE(await(store().list(TemplateKind::voice)).size(), 1);
    }

    // The file is checked before a dialog opens, so the task ends by itself with a notice and
    // without a click.
    void saveMissingFileOpensNoDialog()
    {
        const QString gone = m_files->filePath("deleted.png");
        Started<std::optional<TemplateItem>> saved(
            savePathToLibrary(m_hosted->context(), QStringLiteral("文生图"), TemplateKind::assetImage, gone));
        QTRY_VERIFY(saved.done());
        QCOMPARE(saved.value().has_value(), false);
        QCOMPARE(noticeText(*m_hosted), QStringLiteral("文件不存在，无法入库"));
        QVERIFY(openDialogs(*m_hosted).isEmpty());
    }

    // Puts three fields side by side on the page, 160 px apart so the 110 wide slots do not
    // overlap, and walks through them: missing file, disabled, enabled. The enabled one then goes
    // through picking, clearing and previewing, and each step builds on the one before.
    void imageFieldStates()
    {
        const QString file = makeImage(m_files->filePath("face.png"), Qt::darkRed, QSize(300, 400));
        QWidget* page = m_hosted->app()->currentPage();
        // The three fields report into this one list. That it is still empty after the first
        // dismissal therefore speaks for the disabled field as well.
        QList<std::optional<QString>> changes;
        auto onChanged = [&changes](std::optional<QString> path) { changes.append(path); };

        // A path whose file is gone: the empty slot, no name, no preview.
        auto* missing = new LibraryImageField(m_hosted->context(), QStringLiteral("模特"), TemplateKind::model,
                                              m_files->filePath("nope.png"), onChanged, true, page);
        missing->move(40, 200);
        missing->show();
        QVERIFY(!missing->hasFile());
        QVERIFY(uitest::hasText(missing, QStringLiteral("从模特库选择")));
        QVERIFY(!uitest::button(missing, QStringLiteral("预览")));
        QCOMPARE(missing->slot()->size(), QSize(110, 140));

        // Disabled with a file: image and preview, no clear, taps do nothing.
        auto* disabled = new LibraryImageField(m_hosted->context(), QStringLiteral("场景"), TemplateKind::scene, file,
                                               onChanged, false, page);
        disabled->move(200, 200);
        disabled->show();
        QVERIFY(disabled->hasFile());
        QVERIFY(uitest::button(disabled, QStringLiteral("预览")));
        QVERIFY(!uitest::button(disabled, QStringLiteral("清除")));
        QVERIFY(uitest::hasText(disabled, QStringLiteral("场景")));
        QTRY_COMPARE(disabled->thumbnail()->state(), ThumbnailView::State::Loaded);
        // Half way across the 110 x 140 slot and below its middle. The same point opens the picker
        // on the enabled field further down, so here it is the disabled state that keeps it shut.
        QTest::mouseClick(disabled->slot(), Qt::LeftButton, Qt::NoModifier, QPoint(55, 100));
        // A picker would open with a delay, so checking right after the click would pass too
        // early.
        testing::settleBackgroundWork();
        QVERIFY(openDialogs(*m_hosted).isEmpty());

        // Enabled: a tap opens the picker; dismissing it changes nothing.
        auto* enabled = new LibraryImageField(m_hosted->context(), QStringLiteral("模特图"), TemplateKind::model, file,
                                              onChanged, true, page);
        enabled->move(360, 200);
        enabled->show();
        QTest::mouseClick(enabled->slot(), Qt::LeftButton, Qt::NoModifier, QPoint(55, 100));
        LibraryPickerDialog* picker = waitPicker();
        QVERIFY(picker);
        QCOMPARE(picker->currentKind(), TemplateKind::model);
        // The field offers its own kind only, so its picker has no chips to switch by.
        QCOMPARE(chipTexts(picker), QStringList{});
        openDialogs(*m_hosted).last()->dismiss();
        QTRY_VERIFY(openDialogs(*m_hosted).isEmpty());
        QVERIFY(changes.isEmpty());

        // "仅用本机文件（不入库）" reports the local file's own path.
        const QString local = makeImage(m_files->filePath("other.png"), Qt::blue);
        m_hosted->fileDialog().answers = {local};
        QTest::mouseClick(enabled->slot(), Qt::LeftButton, Qt::NoModifier, QPoint(55, 100));
        // waitPicker() polls by itself; the call replaces the pointer to the picker dismissed
        // above.
        QTRY_VERIFY((picker = waitPicker()) != nullptr);
        uitest::click(uitest::button(picker, QStringLiteral("仅用本机文件（不入库）")));
        QTRY_COMPARE(changes.size(), 1);
        QCOMPARE(changes.last(), std::optional<QString>(local));

        // Clearing reports none and keeps the file.
        uitest::click(uitest::button(enabled, QStringLiteral("清除")));
        // A plain comparison, since clearing reports within the click. The count is 2 because the
        // local file picked before was the first change.
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.last(), std::nullopt);
        // The field lets go of the path only; the picture on disk is not its to delete.
        QVERIFY(QFile::exists(file));

        // The preview: title, at most 70 % x 85 % of the window, zoom and pan.
        uitest::click(uitest::button(enabled, QStringLiteral("预览")));
        ZoomableImageView* image = nullptr;
        // The view exists before its picture is decoded. Zooming makes sense only with an image in
        // it, so both are awaited.
        QTRY_VERIFY(topBox(*m_hosted) && (image = topBox(*m_hosted)->findChild<ZoomableImageView*>()) &&
                    image->hasImage());
        QWidget* box = topBox(*m_hosted);
        QVERIFY(uitest::hasText(box, QStringLiteral("模特图")));
        const QRect visual = box->geometry().marginsRemoved(static_cast<CardFrame*>(box)->shadowMargins());
        // 70 % of 1280 is 896 and 85 % of 720 is 612; the extra pixel allows for rounding. The
        // shadow is taken off first, as it may reach beyond these limits.
        QVERIFY(visual.width() <= int(1280 * 0.7) + 1);
        QVERIFY(visual.height() <= int(720 * 0.85) + 1);
        const QPoint centre = image->rect().center();
        // An angle delta of 240 stands for two notches of a usual mouse wheel, at 120 each, turned
        // away from the user. The event points at the middle of the image.
        QWheelEvent wheel(centre, image->mapToGlobal(centre), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(image, &wheel);
        QVERIFY(image->zoom() > 1.3);
        // Taken after the zoom, so that the comparison below shows the effect of the drag alone.
        const QPointF before = image->offset();
        QTest::mousePress(image, Qt::LeftButton, Qt::NoModifier, centre);
        // The held button is passed in the buttons state, which makes this a drag; the button that
        // caused the event is none, as is normal for a move. It goes between press and release, or
        // the view would see no drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(centre + QPoint(30, 20)),
                         image->mapToGlobal(QPointF(centre + QPoint(30, 20))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(image, &move);
        QTest::mouseRelease(image, Qt::LeftButton, Qt::NoModifier, centre + QPoint(30, 20));
        QVERIFY(image->offset() != before);
        m_hosted->screenshot(QStringLiteral("image-preview"));
        uitest::click(uitest::button(box, QStringLiteral("关闭")));
        QTRY_VERIFY(openDialogs(*m_hosted).isEmpty());
    }

    // Cropping scales by the larger of the two ratios and cuts the rest. 400 x 100 for 110 x 140
    // grows by 1.4 to 560 x 140 and loses width; 20 x 30 grows by 5.5 to 110 x 165 and loses
    // height. Fitting to a width of 192 takes 960 x 540 down by 5 to 192 x 108, and the requested
    // height of 0 plays no part. The fit travels as an int and is cast back in the test.
    void thumbnailDecodeScalesAndCrops_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<int>("fit");
        QTest::addColumn<QSize>("request");
        QTest::addColumn<QSize>("result");
        QTest::newRow("wide, crop") << QSize(400, 100) << int(ThumbnailLoader::Fit::CropToFill) << QSize(110, 140)
                                    << QSize(110, 140);
        QTest::newRow("small, crop scales up")
            << QSize(20, 30) << int(ThumbnailLoader::Fit::CropToFill) << QSize(110, 140) << QSize(110, 140);
        QTest::newRow("width 192") << QSize(960, 540) << int(ThumbnailLoader::Fit::FitWidth) << QSize(192, 0)
                                   << QSize(192, 108);
    }

    void thumbnailDecodeScalesAndCrops()
    {
        QFETCH(QSize, source);
        QFETCH(int, fit);
        QFETCH(QSize, request);
        QFETCH(QSize, result);
        // Left half red, right half blue: a centred crop keeps both colours at its sides.
        QImage image(source, QImage::Format_RGB32);
        image.fill(Qt::blue);
        for (int y = 0; y < source.height(); ++y) {
            for (int x = 0; x < source.width() / 2; ++x) {
                image.setPixelColor(x, y, Qt::red);
            }
        }
        const QString path = m_files->filePath("t.jpg");
        // JPEG is lossy, so the colour checks below ask for a strong channel above 200 and not for
        // exact values.
        QVERIFY(image.save(path, "JPG", 95));
        const QPixmap picture = await(ThumbnailLoader::load(path, request, ThumbnailLoader::Fit(fit)));
        QCOMPARE(picture.size(), result);
        const QImage shown = picture.toImage();
        // Samples near both sides at half height. In the wide case the crop keeps columns 225 to
        // 334 of 560 and the colours meet at 280, so both survive; a crop from one end would show
        // a single colour.
        QVERIFY(shown.pixelColor(2, result.height() / 2).red() > 200);
        QVERIFY(shown.pixelColor(result.width() - 3, result.height() / 2).blue() > 200);
        // load() must have left the result in the cache under the same path, size and fit.
        QVERIFY(ThumbnailLoader::cached(path, request, ThumbnailLoader::Fit(fit)).has_value());
        // A file replaced under the same path is decoded anew.
        QTest::qWait(1100);
        QImage green(source, QImage::Format_RGB32);
        green.fill(Qt::green);
        QVERIFY(green.save(path, "JPG", 95));
        const QPixmap again = await(ThumbnailLoader::load(path, request, ThumbnailLoader::Fit(fit)));
        QVERIFY(again.toImage().pixelColor(2, 2).green() > 200);
        // A missing file gives a null pixmap, not an exception, so callers have to check for it.
        QVERIFY(
            await(ThumbnailLoader::load(m_files->filePath("none.png"), request, ThumbnailLoader::Fit(fit))).isNull());
    }

    // Opens a picker over 600 entries, jumps to the end and picks the last one, with the event
    // loop watched the whole time.
    void largeLibraryKeepsTheUiResponsive()
    {
        // 600 entries, one file each: tiles come in batches, the loop never stalls.
        QList<QString> files;
        for (int i = 0; i < 600; ++i) {
            files << makeImage(m_files->filePath(QStringLiteral("b%1.jpg").arg(i)), QColor::fromHsv(i % 360, 200, 220),
                               QSize(320, 240));
        }
        // The index is written directly, which spares 600 imports. It must be on disk before the
        // picker opens. The entries point at the files in the test's folder, and their times rise
        // from 1000 to 1599, so the newest is the one made last.
        Json index = Json::array();
        for (int i = 0; i < 600; ++i) {
            TemplateItem item{QStringLiteral("id%1").arg(i),
                              TemplateKind::assetImage,
                              QStringLiteral("图 %1").arg(i),
                              files[i % files.size()],
                              1000 + i,
                              std::nullopt,
                              0};
            index.push_back(item.toJson());
        }
        writeFile(store().rootDir() + QStringLiteral("/index.json"), QByteArray::fromStdString(index.dump(2)));
        // Created only now, so that writing the pictures and the index does not count as a stall.
        EventLoopChecker checker(150);
        Started<std::optional<QString>> picked(showLibraryAssetPicker(m_hosted->context(), TemplateKind::assetImage));
        LibraryPickerDialog* picker = waitPicker();
        QVERIFY(picker);
        QCOMPARE(picker->grid()->count(), 600);
        QTRY_VERIFY(picker->grid()->tileAt(0));
        auto* first = static_cast<LibraryTile*>(picker->grid()->tileAt(0));
        QTRY_COMPARE_WITH_TIMEOUT(first->thumbnail()->state(), ThumbnailView::State::Loaded, 10000);
        // Only the rows in view (and one beyond) have tiles; the grid has its full height.
        QVERIFY(picker->grid()->madeTiles().size() < 60);
        QVERIFY(!picker->grid()->tileAt(599));
        // Far taller than the few tiles made so far would need. The grid reserves the room for the
        // whole library, which gives the scroll bar its full range.
        QVERIFY(picker->grid()->height() > 100 * picker->grid()->tileSize().height());
        // Scrolling to the end makes and decodes the last tiles.
        auto* scroll = picker->findChild<QScrollArea*>();
        // One jump to the end, not a gradual scroll, so the rows in between are never in view.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QTRY_VERIFY(picker->grid()->tileAt(599));
        auto* last = static_cast<LibraryTile*>(picker->grid()->tileAt(599));
        // With the newest first, the last tile is the entry with the lowest time: i = 0 at 1000.
        QCOMPARE(last->item().name, QStringLiteral("图 0"));
        QTRY_COMPARE_WITH_TIMEOUT(last->thumbnail()->state(), ThumbnailView::State::Loaded, 10000);
        // Tiles that were jumped over must not have been made on the way.
        QVERIFY(!picker->grid()->tileAt(300));
        uitest::click(last);
        QTRY_VERIFY(picked.done());
        QCOMPARE(picked.value(), std::optional<QString>(files[0]));
        // Checked last, so that it covers opening, scrolling and picking. The longest stall goes
        // into the failure message.
        QVERIFY2(!checker.stalled(), qPrintable(QString::number(checker.longestStallMs())));
    }
};

// Supplies main() with a QApplication, which widgets need, and runs the private slots as tests.
QTEST_MAIN(TestLibraryDialogs)
#include "test_library_dialogs.moc"
