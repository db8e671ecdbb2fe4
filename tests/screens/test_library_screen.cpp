// The library screen driven as a user would, inside the signed-in app against the fake
// cloud: tabs, the voice gender chips, add, preview, edit, rename, move, pin and delete,
// with the library index and files they leave on disk.

#include "features/library/library_card.h"
#include "features/library/library_screen.h"
#include "next_file_answer.h"
#include "services/template_library_store.h"
#include "signed_in_app.h"
#include "support/background_work.h"
#include "support/coro_test.h"
#include "support/voice_entries.h"
#include "support/held_file.h"
#include "support/read_only_folder.h"
#include "support/test_files.h"
#include "../ui/ui_helpers.h"
#include "widgets/card_frame.h"
#include "widgets/file_open_dialog.h"
#include "widgets/icon_button.h"
#include "widgets/lazy_card_grid.h"
#include "widgets/library_prompt_picker.h"
#include "widgets/notice_overlay.h"
#include "widgets/overlay_dialog.h"
#include "widgets/save_to_library.h"
#include "widgets/spinner.h"
#include "widgets/thumbnail_view.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStyleHints>
#include <QTabBar>
#include <QTest>
#include <QWindow>

namespace {

// The tests use this same store to seed entries before the screen opens and to read back
// afterwards what the screen stored, so those checks do not rest on what the cards show.
TemplateLibraryStore& store() { return TemplateLibraryStore::instance(); }

// Keeps the order of the cards, so comparing the result with a list checks the sorting as well as
// which entries are there.
QStringList names(const QList<LibraryCard*>& cards)
{
    QStringList out;
    for (const LibraryCard* card : cards) {
        out << card->item().name;
    }
    return out;
}

// The widget that the next mouse press of the application reaches first.
class FirstPressReceiver : public QObject {
public:
    // A filter on the application object sees an event before its receiver does. It stays
    // installed as long as this object lives, so keep one in the scope of the single click it
    // watches.
    FirstPressReceiver() { qApp->installEventFilter(this); }
    ~FirstPressReceiver() override { qApp->removeEventFilter(this); }
    // A QPointer because the click may destroy the widget it hits; the pointer then reads as null
    // instead of dangling.
    QPointer<QWidget> widget;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The window object gets the press before any widget, hence the widget test. A press that
        // a widget ignores is offered to its parents in turn and passes here again, so the first
        // one is kept and later ones are ignored.
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && !widget) {
            widget = static_cast<QWidget*>(watched);
        }
        // Nothing is swallowed; the click has its usual effect while it is being watched.
        return false;
    }
};

}  // namespace

// Tests of the library page through its widgets. init() builds a new app for each test function
// and data row. A test then usually seeds the store, calls open(), acts on cards and dialogs, and
// waits with the QTRY macros, because listing, saving and decoding finish in later turns of the
// event loop. Results are checked on the screen and, where it matters, in the store and on disk.
class TestLibraryScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::SignedInApp> m_app;
    // Stands in for the system's file dialog. A test sets `next` before it presses the add button
    // and can read from `asked` what the screen requested.
    std::shared_ptr<testing::NextFileAnswer> m_files;

    // Looked up on every call, and null while another page is shown, which screenshots() uses to
    // see that the page has gone. The helpers below that go through it need the page to be open.
    LibraryScreen* screen() const { return m_app->page<LibraryScreen>(); }
    // Holds the cards made so far, which need not be all entries of the tab. Resizing the window
    // makes the cards anew, so ask again after such a step instead of keeping a card pointer.
    QList<LibraryCard*> cards() const { return screen()->cards(); }
    QAbstractButton* button(const QString& text) const { return m_app->button(screen(), text); }
    OverlayDialog* dialog() const { return m_app->dialog(); }
    // Empty when no notice is up, so comparing with an empty string checks that nothing was
    // reported.
    QString notice() const
    {
        const NoticeOverlay* n = NoticeOverlay::current(m_app->root());
        return n ? n->text() : QString();
    }

    // Listed, and the cards in view made (they come a few per event-loop turn).
    bool settled() const
    {
        // There may be no grid to find; then the loading state alone decides.
        const auto* grid = screen()->findChild<LazyCardGrid*>();
        return !screen()->isLoading() && !(grid && grid->isFilling());
    }

    // Entries that the first listing should show must be in the store before this call. It returns
    // once the page stands and its visible cards are made, so tests can use cards() right after
    // it.
    void open()
    {
        m_app->start(QStringLiteral("/library"));
        QTRY_VERIFY(screen() && settled());
    }

    void selectTab(TemplateKind kind)
    {
        // The tab index is the position of the kind in tabKinds(), so the tab bar must keep that
        // same order. Choosing the tab that is already current changes nothing, and the wait below
        // then passes at once.
        screen()->tabBar()->setCurrentIndex(int(LibraryScreen::tabKinds().indexOf(kind)));
        QTRY_VERIFY(settled() && screen()->kind() == kind);
    }

    // Types into the focused field of the open dialog (replacing its text) and presses `confirm`.
    void answerDialog(const QString& text, const QString& confirm)
    {
        QTRY_VERIFY(dialog() && dialog()->isVisible());
        auto* field = dialog()->findChild<QLineEdit*>();
        QVERIFY(field);
        field->selectAll();
        // Typing an empty text would send no key and leave the suggested name in place, so the
        // selection is deleted with a key press instead.
        if (text.isEmpty()) {
            QTest::keyClick(field, Qt::Key_Delete);
        } else {
            uitest::typeText(field, text);
        }
        uitest::click(uitest::button(dialog(), confirm));
        QTRY_VERIFY(!dialog());
    }

    // The name serves both as the entry's name and as the file name of the source picture, so two
    // calls with one name write the same source file. The returned item carries the path in the
    // library, which tests use to see whether the stored file moved, stayed or went.
    TemplateItem importImage(TemplateKind kind, const QString& name)
    {
        const QString path = testing::writeImage(m_app->home().path(QStringLiteral("pictures/%1.png").arg(name)));
        return testing::await(store().importFile(kind, path, name));
    }

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<testing::SignedInApp>();
        m_files = std::make_shared<testing::NextFileAnswer>();
        // The override is set before open() starts the app, so the add button gets its answer from
        // m_files instead of opening a system dialog that would wait for a person.
        m_app->container().overrideWithValue<FileOpenDialog>(fileOpenDialogProvider, m_files);
    }
    void cleanup()
    {
        // Qt Test also calls cleanup() after a failed test, so the next row starts without the app
        // or the file answer of the last one.
        m_app.reset();
        m_files.reset();
    }

    void emptyTabs_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("empty");
        QTest::addColumn<QString>("add");
        // The kind travels as int and is cast back in the test, which spares the enum a meta type
        // declaration for the data table.
        QTest::newRow("model") << int(TemplateKind::model) << "模特库为空，点击右上角添加"
                               << "添加模特";
        QTest::newRow("material video") << int(TemplateKind::assetVideo) << "素材视频为空，点击右上角添加"
                                        << "添加素材视频";
        QTest::newRow("voice") << int(TemplateKind::voice) << "语音库为空，点击右上角添加"
                               << "添加音色";
        QTest::newRow("note") << int(TemplateKind::note) << "记事本为空，点击右上角添加"
                              << "添加笔记";
    }
    void emptyTabs()
    {
        QFETCH(int, kind);
        QFETCH(QString, empty);
        QFETCH(QString, add);
        open();
        QStringList tabs;
        for (int i = 0; i < screen()->tabBar()->count(); ++i) {
            tabs << screen()->tabBar()->tabText(i);
        }
        // Fixes the names and the order of the eight tabs together. A tab that is added, renamed
        // or moved fails every row here.
        QCOMPARE(tabs, (QStringList{"模特库", "场景库", "融合图库", "素材图片", "素材视频", "语音库", "Prompt 库",
                                    "记事本"}));
        selectTab(TemplateKind(kind));
        QVERIFY(uitest::hasText(m_app->root(), empty));
        QCOMPARE(screen()->addButton()->text(), add);
        // One comparison covers both directions: the gender chip must be there on the voice tab
        // and absent on the other kinds.
        QCOMPARE(bool(button(QStringLiteral("男声"))), TemplateKind(kind) == TemplateKind::voice);
    }

    void voiceTabByGender()
    {
        // The text in this file is no audio, and importing it still succeeds, so the test needs no
        // real recording. The same clip serves all the voices, which differ in name and gender.
        const QString clip = m_app->home().path("sounds/旁白.mp3");
        testing::writeFile(clip, "ID3 not really audio");
        testing::await(store().importFile(TemplateKind::voice, clip, "女声旁白", VoiceGender::female));
        testing::await(store().importFile(TemplateKind::voice, clip, "男声旁白", VoiceGender::male));
        // A voice without a gender is listed under neither chip.
        testing::addVoiceWithoutGender(QStringLiteral("无性别"), clip);
        // Shows that the voice without a gender really is stored. Its absence from both lists
        // below is then the work of the chips and not of a failed import.
        QCOMPARE(testing::await(store().list(TemplateKind::voice)).size(), 3);
        open();
        selectTab(TemplateKind::voice);
        // No chip has been pressed yet: the voice tab starts on the female voices.
        QCOMPARE(names(cards()), QStringList{"女声旁白"});
        uitest::click(button(QStringLiteral("男声")));
        QTRY_COMPARE(names(cards()), QStringList{"男声旁白"});
        QVERIFY(!cards().first()->menuTexts().contains(QStringLiteral("移动分类")));

        // Adding a voice answered "男声" lists male voices and shows the new one.
        uitest::click(button(QStringLiteral("女声")));
        // Back on the female voices before adding, so that the male list seen at the end was
        // brought up by the answer in the dialog and not left over from the earlier click.
        QTRY_COMPARE(names(cards()), QStringList{"女声旁白"});
        m_files->next = clip;
        m_app->clock().advance(1000);  // the new voice is the newest
        uitest::click(screen()->addButton());
        QTRY_VERIFY(uitest::hasText(m_app->root(), QStringLiteral("选择音色性别")));
        QVERIFY(!uitest::hasText(m_app->root(), QStringLiteral("语音库按男女声分类存放，便于后续选用。")));
        uitest::click(uitest::button(dialog(), QStringLiteral("男声")));
        QTRY_VERIFY(uitest::hasText(m_app->root(), QStringLiteral("加入语音库")));
        // The suggested name is the file name without its ending: 旁白.mp3 gives 旁白.
        QCOMPARE(dialog()->findChild<QLineEdit*>()->text(), QStringLiteral("旁白"));
        answerDialog(QStringLiteral("新的男声"), QStringLiteral("添加"));
        QTRY_COMPARE(names(cards()), (QStringList{"新的男声", "男声旁白"}));
        QCOMPARE(screen()->genderFilter(), VoiceGender::male);
        // The dialog must have been asked for audio files, so the request follows the current tab.
        QCOMPARE(m_files->asked.last().extensions, FileOpenDialog::audioRequest().extensions);
    }

    void addImage_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        // Blanks around a typed name are dropped: two before and one after leave 海边场景.
        QTest::newRow("typed name") << "  海边场景 "
                                    << "海边场景";
        // With nothing typed, the entry takes the label of its kind, here 场景 for the scene tab.
        QTest::newRow("empty name takes the item label") << ""
                                                         << "场景";
    }
    void addImage()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        const QString picture = testing::writeImage(m_app->home().path("pictures/beach.png"));
        open();
        selectTab(TemplateKind::scene);
        m_files->next = picture;
        uitest::click(screen()->addButton());
        QTRY_VERIFY(uitest::hasText(m_app->root(), QStringLiteral("加入场景库")));
        QCOMPARE(dialog()->findChild<QLineEdit*>()->text(), QStringLiteral("beach"));
        answerDialog(typed, QStringLiteral("添加"));
        QTRY_COMPARE(names(cards()), QStringList{stored});
        const TemplateItem item = cards().first()->item();
        // Adding copies: the entry points to a file below the library's root, and the picked
        // picture is still in its own folder afterwards.
        QVERIFY(item.filePath.startsWith(store().rootDir()));
        QVERIFY(QFileInfo::exists(item.filePath));
        QVERIFY(QFileInfo::exists(picture));
        QCOMPARE(m_files->asked.last().extensions, FileOpenDialog::imageRequest().extensions);
    }

    void addFailures_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("notice");  // empty: nothing happens
        QTest::newRow("cancelled") << ""
                                   << "";
        QTest::newRow("missing file") << "/nowhere/gone.png"
                                      << "添加失败：文件不存在：/nowhere/gone.png";
    }
    void addFailures()
    {
        QFETCH(QString, picked);
        QFETCH(QString, notice);
        open();
        // An empty string in the table stands for a cancelled dialog, which answers with no value
        // at all, not with an empty path.
        m_files->next = picked.isEmpty() ? std::nullopt : std::optional(picked);
        uitest::click(screen()->addButton());
        if (notice.isEmpty()) {
            // Waits until the screen has asked for a file. Without this, the checks for no dialog
            // could pass simply because the click had not been handled yet.
            QTRY_COMPARE(m_files->asked.size(), 1);
            // The cancelled pick has been answered; what it would still open opens by now.
            testing::settleBackgroundWork();
            QVERIFY(!dialog());
            // Still one request: a cancelled dialog is not opened a second time.
            QCOMPARE(m_files->asked.size(), 1);
            return;
        }
        // The name dialog opens for a missing file too. The file is missed when the import runs,
        // after the name has been confirmed.
        answerDialog(QString(), QStringLiteral("添加"));
        // Needs `this->`, because the fetched column has the same name and hides the method.
        QTRY_COMPARE(this->notice(), notice);
        QVERIFY(cards().isEmpty());
    }

    void addTextEntries_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        QTest::newRow("prompt") << int(TemplateKind::prompt) << "夏日光影"
                                << "夏日光影";
        QTest::newRow("prompt without a name") << int(TemplateKind::prompt) << ""
                                               << "Prompt";
        // Two blanks count as no name, so the entry takes the label of its kind, as it does for an
        // empty name.
        QTest::newRow("note without a name") << int(TemplateKind::note) << "  "
                                             << "笔记";
    }
    void addTextEntries()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(QString, stored);
        open();
        selectTab(TemplateKind(kind));
        uitest::click(screen()->addButton());
        const QString label = TemplateKindX::itemLabel(TemplateKind(kind));
        QTRY_VERIFY(uitest::hasText(m_app->root(), QStringLiteral("添加") + label));
        QVERIFY(uitest::hasText(m_app->root(), label + QStringLiteral("内容")));
        // The name field starts empty here, unlike in the dialog for files, so nothing has to be
        // selected first. An empty name types nothing.
        uitest::typeText(dialog()->findChild<QLineEdit*>(), name);
        uitest::typeText(dialog()->findChild<QPlainTextEdit*>(), QStringLiteral("  清晨的海边，柔和逆光  "));
        uitest::click(uitest::button(dialog(), QStringLiteral("保存")));
        QTRY_COMPARE(names(cards()), QStringList{stored});
        // Waited for apart from the name, since a card can be listed before its text has been
        // read. The blanks typed around the text must be gone.
        QTRY_COMPARE(cards().first()->previewText(), QStringLiteral("清晨的海边，柔和逆光"));
    }

    void emptyPromptPreviewAndEdit()
    {
        // savePrompt takes the content first and the name second, so this entry is called 空白提示.
        TemplateItem prompt = testing::await(store().savePrompt("占位", "空白提示"));
        // The file is overwritten directly, because the screen's own save refuses blank content,
        // as the end of this test shows. The three blanks must count as empty everywhere below.
        testing::writeFile(prompt.filePath, "   ");
        open();
        selectTab(TemplateKind::prompt);
        QCOMPARE(cards().first()->previewText(), QStringLiteral("（空）"));
        QCOMPARE(cards().first()->menuTexts(), (QStringList{"置顶", "重命名", "移动分类", "编辑内容", "删除"}));
        uitest::click(cards().first()->preview());
        QTRY_VERIFY(dialog());
        QVERIFY(uitest::hasText(m_app->root(), QStringLiteral("空白提示")));
        // （空） is a placeholder for display. The preview shows it, but the editor opened from it
        // must start with truly empty text, or the placeholder would be saved as content.
        QCOMPARE(dialog()->findChild<QPlainTextEdit*>()->toPlainText(), QStringLiteral("（空）"));
        uitest::click(uitest::button(dialog(), QStringLiteral("编辑")));
        QTRY_VERIFY(uitest::hasText(m_app->root(), QStringLiteral("编辑Prompt")));
        QCOMPARE(dialog()->findChild<QLineEdit*>()->text(), QStringLiteral("空白提示"));
        QCOMPARE(dialog()->findChild<QPlainTextEdit*>()->toPlainText(), QString());

        // Empty content fails; the changed name stays.
        auto* name = dialog()->findChild<QLineEdit*>();
        name->selectAll();
        uitest::typeText(name, QStringLiteral("改过的名字"));
        uitest::click(uitest::button(dialog(), QStringLiteral("保存")));
        QTRY_COMPARE(notice(), QStringLiteral("保存失败：内容不能为空"));
        // Read from the store and not from the cards, which shows that the new name was really
        // saved although the notice reports a failure.
        const QList<TemplateItem> listed = testing::await(store().list(TemplateKind::prompt));
        QCOMPARE(listed.first().name, QStringLiteral("改过的名字"));
    }

    void menusAndMoves()
    {
        // One entry each of three sorts, picture, text and video, because the kinds an entry can
        // move to depend on its sort.
        const TemplateItem model = importImage(TemplateKind::model, "模特一号");
        const TemplateItem prompt = testing::await(store().savePrompt("海边的清晨", "海边"));
        const QString clip = m_app->home().path("videos/a.mp4");
        testing::writeFile(clip, "not a film");
        testing::await(store().importFile(TemplateKind::assetVideo, clip, "开场"));
        open();

        QCOMPARE(cards().first()->menuTexts(), (QStringList{"置顶", "重命名", "移动分类", "删除"}));
        cards().first()->triggerMenu(QStringLiteral("移动分类"));
        QTRY_VERIFY(uitest::hasText(m_app->root(), QStringLiteral("将「模特一号」从 模特库 移到：")));
        // A picture can go to the other three picture kinds. The kind it is in now must not be
        // offered.
        QVERIFY(button(QStringLiteral("场景库")) && button(QStringLiteral("融合图库")) &&
                button(QStringLiteral("素材图片")));
        QVERIFY(!uitest::button(dialog(), QStringLiteral("模特库")));
        uitest::click(uitest::button(dialog(), QStringLiteral("融合图库")));
        // The screen follows the entry to the tab it was moved to; the test does not select that
        // tab itself.
        QTRY_COMPARE(screen()->kind(), TemplateKind::fusion);
        QTRY_COMPARE(names(cards()), QStringList{"模特一号"});
        QTRY_COMPARE(notice(), QStringLiteral("已移到融合图库"));
        QVERIFY(!screen()->isLoading());
        // The picture has left its old path, so a moved entry has to be read through its new item
        // and not through the one returned by the import.
        QVERIFY(!QFileInfo::exists(model.filePath));

        selectTab(TemplateKind::assetVideo);
        // A video gets no move entry in its menu at all.
        QVERIFY(!cards().first()->menuTexts().contains(QStringLiteral("移动分类")));

        selectTab(TemplateKind::prompt);
        cards().first()->triggerMenu(QStringLiteral("移动分类"));
        QTRY_VERIFY(dialog());
        // A prompt can move to the notes but not to a picture kind.
        QVERIFY(uitest::button(dialog(), QStringLiteral("记事本")));
        QVERIFY(!uitest::button(dialog(), QStringLiteral("场景库")));
        uitest::click(uitest::button(dialog(), QStringLiteral("记事本")));
        QTRY_COMPARE(screen()->kind(), TemplateKind::note);
        QTRY_COMPARE(names(cards()), QStringList{"海边"});
        QCOMPARE(screen()->tabBar()->tabText(screen()->tabBar()->currentIndex()), QStringLiteral("记事本"));
        // The id survives the move, so this is the same entry in another kind and not a copy with
        // a new identity.
        QCOMPARE(cards().first()->item().id, prompt.id);
    }

    void pinRenameDelete()
    {
        const TemplateItem older = importImage(TemplateKind::model, "早的");
        // Gives the two entries different times. The list shows the newest first, and with equal
        // times that order would not be settled.
        m_app->clock().advance(1000);
        importImage(TemplateKind::model, "晚的");
        open();
        QCOMPARE(names(cards()), (QStringList{"晚的", "早的"}));
        uitest::click(cards().last()->pinButton());
        // A pinned entry stands before the others whatever its age, so the older one comes first
        // until it is unpinned below.
        QTRY_COMPARE(names(cards()), (QStringList{"早的", "晚的"}));
        QCOMPARE(cards().first()->pinButton()->toolTip(), QStringLiteral("取消置顶"));
        // Pinning also has to show on the card itself, as a border that differs from that of the
        // unpinned card.
        QVERIFY(cards().first()->style().border != cards().last()->style().border);
        cards().first()->triggerMenu(QStringLiteral("取消置顶"));
        QTRY_COMPARE(names(cards()), (QStringList{"晚的", "早的"}));

        cards().last()->triggerMenu(QStringLiteral("重命名"));
        QTRY_VERIFY(uitest::hasText(m_app->root(), QStringLiteral("重命名")));
        QCOMPARE(dialog()->findChild<QLineEdit*>()->text(), QStringLiteral("早的"));
        answerDialog(QStringLiteral("  新名字  "), QStringLiteral("保存"));
        QTRY_COMPARE(names(cards()), (QStringList{"晚的", "新名字"}));
        // Renaming leaves the stored file at its old path. The check after the deletion below
        // relies on this when it looks for the same path.
        QVERIFY(QFileInfo::exists(older.filePath));

        cards().last()->triggerMenu(QStringLiteral("删除"));
        QTRY_VERIFY(uitest::hasText(m_app->root(), QStringLiteral("确定删除「新名字」？本地副本会一并删除。")));
        uitest::click(uitest::button(dialog(), QStringLiteral("取消")));
        QTRY_VERIFY(!dialog());
        // Cancelling keeps both entries. The deletion is then started again from the menu, since
        // the first dialog is closed.
        QCOMPARE(cards().size(), 2);
        cards().last()->triggerMenu(QStringLiteral("删除"));
        QTRY_VERIFY(dialog());
        uitest::click(uitest::button(dialog(), QStringLiteral("删除")));
        QTRY_COMPARE(names(cards()), QStringList{"晚的"});
        QVERIFY(!QFileInfo::exists(older.filePath));
    }

    // A real WebP photo (encoded by ffmpeg, not by Qt) of 4096x4096 shows its picture on its
    // card; the decode runs off the UI thread.
    void webpPhotoShowsItsThumbnail()
    {
        const QString photo = m_app->home().path(QStringLiteral("pictures/photo.webp"));
        // ffmpeg does not create missing folders, so the target folder is made first.
        QVERIFY(QDir().mkpath(QFileInfo(photo).path()));
        QProcess ffmpeg;
        const QStringList arguments{QStringLiteral("-v"),
                                    QStringLiteral("error"),
                                    QStringLiteral("-f"),
                                    QStringLiteral("lavfi"),
                                    QStringLiteral("-i"),
                                    QStringLiteral("testsrc2=size=4096x4096:rate=1"),
                                    QStringLiteral("-frames:v"),
                                    QStringLiteral("1"),
                                    QStringLiteral("-c:v"),
                                    QStringLiteral("libwebp"),
                                    photo};
        // Needs an ffmpeg with the libwebp encoder on the path; without it the test fails here
        // instead of being skipped. It draws one frame of a generated test picture and writes it
        // as WebP.
        ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
        QVERIFY(ffmpeg.waitForFinished(60000));
        QVERIFY2(ffmpeg.exitCode() == 0, ffmpeg.readAllStandardError().constData());
        open();
        selectTab(TemplateKind::assetImage);
        m_files->next = photo;
        uitest::click(screen()->addButton());
        answerDialog(QStringLiteral("照片"), QStringLiteral("添加"));
        QTRY_COMPARE(names(cards()), QStringList{QStringLiteral("照片")});
        // Started once the card is listed, so it watches the event loop during the decode and not
        // during the import.
        testing::EventLoopChecker checker(50);
        const ThumbnailView* thumbnail = cards().first()->thumbnail();
        // Waits for any final state and not just for Loaded, so a broken picture fails at once in
        // the comparison below instead of using up the 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(thumbnail->state() != ThumbnailView::State::Loading &&
                                     thumbnail->state() != ThumbnailView::State::Idle,
                                 30000);
        QCOMPARE(thumbnail->state(), ThumbnailView::State::Loaded);
        // The picture of the photo, scaled to the tile: testsrc2 has many colours, a tile
        // placeholder only a few.
        const QImage picture = thumbnail->picture().toImage();
        // Far below the 4096 of the source, so the card holds a scaled picture and not the full
        // photo.
        QVERIFY(picture.width() < 1024);
        QSet<QRgb> colours;
        // A sample of every fourth pixel in both directions, about one in sixteen, is enough to
        // count the colours.
        for (int y = 0; y < picture.height(); y += 4) {
            for (int x = 0; x < picture.width(); x += 4) {
                colours.insert(picture.pixel(x, y));
            }
        }
        QVERIFY2(colours.size() > 50, qPrintable(QString::number(colours.size())));
        QVERIFY2(!checker.busyStalled(), qPrintable(QString::number(checker.longestBusyMs())));
    }

    // The name dialogs give their one-line field the keyboard: typing lands there and Enter
    // confirms; Enter in a multi-line field starts a new line.
    void nameDialogsTakeTheKeyboard_data()
    {
        QTest::addColumn<QString>("which");
        // The values in this table pick a branch in the test below and must match the strings
        // compared there; they are not typed anywhere.
        QTest::newRow("add to the library") << "加入";
        QTest::newRow("rename") << "重命名";
        QTest::newRow("add a prompt") << "添加";
    }
    void nameDialogsTakeTheKeyboard()
    {
        QFETCH(QString, which);
        importImage(TemplateKind::model, QStringLiteral("旧名"));
        open();
        QWidget* window = m_app->root()->window();
        window->activateWindow();
        // The checks below ask the application which widget has the focus, and there is none while
        // no window of the application is active.
        QVERIFY(QTest::qWaitForWindowActive(window));
        if (which == QStringLiteral("加入")) {
            m_files->next = testing::writeImage(m_app->home().path(QStringLiteral("pictures/beach.png")));
            uitest::click(screen()->addButton());
        } else if (which == QStringLiteral("重命名")) {
            cards().first()->triggerMenu(QStringLiteral("重命名"));
        } else {
            selectTab(TemplateKind::prompt);
            uitest::click(screen()->addButton());
        }
        QTRY_VERIFY(dialog() && dialog()->isVisible());
        auto* field = dialog()->findChild<QLineEdit*>();
        QVERIFY(field);
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // Typed without selecting anything first. The field can hold just 新名 afterwards only if
        // the dialog opened with its suggested text, beach or 旧名, already selected.
        uitest::typeText(QApplication::focusWidget(), QStringLiteral("新名"));
        QCOMPARE(field->text(), QStringLiteral("新名"));
        // The data tag goes into the picture's name with dashes for blanks, so each row keeps its
        // own file, such as name-dialog-typed-rename.
        m_app->screenshot(
            QStringLiteral("name-dialog-typed-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'), 0);
        // The prompt dialog has a content field and takes this branch. The other two have just the
        // name, and there Enter confirms.
        if (auto* content = dialog()->findChild<QPlainTextEdit*>()) {
            content->setFocus(Qt::TabFocusReason);
            QTRY_COMPARE(QApplication::focusWidget(), content);
            uitest::typeText(content, QStringLiteral("a"));
            QTest::keyClick(content, Qt::Key_Return);
            uitest::typeText(content, QStringLiteral("b"));
            QVERIFY(dialog() && dialog()->isVisible());
            QCOMPARE(content->toPlainText(), QStringLiteral("a\nb"));
            field->setFocus(Qt::BacktabFocusReason);
            QTRY_COMPARE(QApplication::focusWidget(), field);
            // Beside a content field, Enter in the name moves on to the content.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            // Compared without waiting: the focus has to move while the key press is being
            // handled, so that keys typed right after Enter already land in the content.
            QCOMPARE(QApplication::focusWidget(), content);
            QVERIFY(dialog() && dialog()->isVisible());
            QCOMPARE(field->text(), QStringLiteral("新名"));
            QCOMPARE(content->toPlainText(), QStringLiteral("a\nb"));
            uitest::click(uitest::button(dialog(), QStringLiteral("保存")));
        } else {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        QTRY_VERIFY(!dialog());
        QTRY_VERIFY(names(cards()).contains(QStringLiteral("新名")));
    }

    // In a dialog with a name and a content field, Enter in the name moves on to the content
    // and sends nothing off; a save that fails (no content yet) keeps the dialog open with
    // what was typed and says why; with the content it saves under the typed name.
    void enterBesideAContentFieldKeepsWhatWasTyped_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("inPicker");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("failure");
        QTest::newRow("add a prompt") << int(TemplateKind::prompt) << false << "添加Prompt"
                                      << "保存"
                                      << "保存失败：Prompt内容不能为空";
        QTest::newRow("add a note") << int(TemplateKind::note) << false << "添加笔记"
                                    << "保存"
                                    << "保存失败：笔记内容不能为空";
        // The picker's dialog has the same two fields but its own title and confirm button, and it
        // must follow the same rules as the dialogs of the library page.
        QTest::newRow("new prompt in the picker") << int(TemplateKind::prompt) << true << "新建 Prompt 并选用"
                                                  << "保存并选用"
                                                  << "保存失败：Prompt内容不能为空";
    }
    void enterBesideAContentFieldKeepsWhatWasTyped()
    {
        QFETCH(int, kind);
        QFETCH(bool, inPicker);
        QFETCH(QString, title);
        QFETCH(QString, confirm);
        QFETCH(QString, failure);
        open();
        QWidget* window = m_app->root()->window();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // Two layers of optional: the outer one stays empty until the picker has finished, the
        // inner one is its answer and is empty when nothing was chosen. It is shared because the
        // coroutine writes to it later and may outlast this function.
        auto picked = std::make_shared<std::optional<std::optional<QString>>>();
        if (inPicker) {
            // The lambda captures nothing and takes everything as parameters. Parameters are
            // copied into the coroutine's frame, while captures would live in the lambda object,
            // which is gone after this block although the coroutine is still waiting.
            auto keep = [](auto out, QCoro::Task<std::optional<QString>> shown) -> QCoro::Task<> {
                *out = co_await std::move(shown);
            };
            // The returned task is not awaited. A QCoro task starts at once and runs on when its
            // object is dropped, so the picker is open while the test goes on to click in it.
            keep(picked, showLibraryPromptPicker(m_app->app().context()));
            QTRY_VERIFY(dialog() && uitest::button(dialog(), QStringLiteral("新建并选用")));
            uitest::click(uitest::button(dialog(), QStringLiteral("新建并选用")));
        } else {
            selectTab(TemplateKind(kind));
            uitest::click(screen()->addButton());
        }
        QTRY_VERIFY(dialog() && uitest::hasText(dialog(), title));
        // Kept so that the later checks can tell this very dialog from a new one opened in its
        // place.
        OverlayDialog* shown = dialog();
        auto* name = shown->findChild<QLineEdit*>();
        auto* content = shown->findChild<QPlainTextEdit*>();
        QVERIFY(name && content);
        QTRY_COMPARE(QApplication::focusWidget(), name);
        uitest::typeText(name, QStringLiteral("夏日光影"));
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), content);
        // Lets a save that Enter might have started run to its end. Otherwise the checks that
        // nothing happened could pass too early.
        testing::settleBackgroundWork();
        QVERIFY(dialog() == shown && shown->isVisible());
        QCOMPARE(name->text(), QStringLiteral("夏日光影"));
        QCOMPARE(notice(), QString());
        m_app->screenshot(QStringLiteral("enter-moves-to-content-") +
                              QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'),
                          0);

        // Saving with no content fails, and says why; the dialog keeps the name.
        uitest::click(uitest::button(shown, confirm));
        QTRY_COMPARE(notice(), failure);
        testing::settleBackgroundWork();
        QVERIFY(dialog() == shown && shown->isVisible());
        QCOMPARE(name->text(), QStringLiteral("夏日光影"));
        // The failed save must leave no half-made entry behind, neither a name without content nor
        // an empty file listed in the store.
        QVERIFY(testing::await(store().list(TemplateKind(kind))).isEmpty());
        m_app->screenshot(QStringLiteral("failed-save-keeps-the-dialog-") +
                              QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'),
                          0);

        uitest::typeText(content, QStringLiteral("清晨的海边"));
        // The same dialog is used again after the failure. The name is not retyped, so the stored
        // entry also proves that it was kept.
        uitest::click(uitest::button(shown, confirm));
        QTRY_VERIFY(!uitest::hasText(m_app->root(), title));
        const QList<TemplateItem> stored = testing::await(store().list(TemplateKind(kind)));
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().name, QStringLiteral("夏日光影"));
        QCOMPARE(testing::await(store().readTextContent(stored.first())), QStringLiteral("清晨的海边"));
        if (inPicker) {
            QTRY_VERIFY(picked->has_value());
            // The picker answers with the text of the new prompt and not with its name. The two
            // stars unwrap the shared pointer and the outer optional.
            QCOMPARE(**picked, std::optional<QString>(QStringLiteral("清晨的海边")));
        } else {
            QTRY_COMPARE(names(cards()), QStringList{"夏日光影"});
        }
    }

    // Enter confirms a dialog from its one-line field only: on any other control of the box
    // (a read-only text, a button, a chip) it does what that control does, or nothing.
    void enterConfirmsFromAOneLineFieldOnly_data()
    {
        QTest::addColumn<QString>("focused");
        // Apart from "text" and 名称, these values are the captions of the buttons that get the
        // focus, so a renamed button has to be changed here as well.
        QTest::newRow("read-only text of a preview") << "text";
        QTest::newRow("取消 of a rename") << "取消";
        QTest::newRow("kind chip of the save dialog") << "场景库";
        QTest::newRow("name field of a rename") << "名称";
    }
    void enterConfirmsFromAOneLineFieldOnly()
    {
        QFETCH(QString, focused);
        const TemplateItem prompt =
            testing::await(store().savePrompt(QStringLiteral("海边的清晨"), QStringLiteral("海边")));
        const QString picture = testing::writeImage(m_app->home().path(QStringLiteral("pictures/result.png")));
        open();
        selectTab(TemplateKind::prompt);
        QWidget* window = m_app->root()->window();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // Filled by the save dialog alone. The outer optional says whether the dialog has
        // finished, the inner one holds the stored entry, if there is one.
        auto saved = std::make_shared<std::optional<std::optional<TemplateItem>>>();
        if (focused == QLatin1String("text")) {
            uitest::click(cards().first()->preview());
        } else if (focused == QStringLiteral("场景库")) {
            auto keep = [](auto out, QCoro::Task<std::optional<TemplateItem>> shown) -> QCoro::Task<> {
                *out = co_await std::move(shown);
            };
            // Opened with the picture kind 素材图片 chosen, so choosing 场景库 by Enter is a visible
            // change.
            keep(saved, savePathToLibrary(m_app->app().context(), QStringLiteral("结果"), TemplateKind::assetImage,
                                          picture, {}));
        } else {
            cards().first()->triggerMenu(QStringLiteral("重命名"));
        }
        QTRY_VERIFY(dialog() && dialog()->isVisible());
        OverlayDialog* shown = dialog();
        QWidget* control = nullptr;
        if (focused == QLatin1String("text")) {
            control = shown->findChild<QPlainTextEdit*>();
        } else if (focused == QStringLiteral("名称")) {
            control = shown->findChild<QLineEdit*>();
            static_cast<QLineEdit*>(control)->selectAll();
            uitest::typeText(control, QStringLiteral("新名"));
        } else {
            control = uitest::button(shown, focused);
        }
        QVERIFY(control);
        // The focus is set directly and with the reason of a Tab key, as if the user had walked to
        // the control without the mouse.
        control->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), control);
        QTest::keyClick(control, Qt::Key_Return);
        // In several rows the expected result is that nothing gets stored, so work in the
        // background has to finish before the store is read.
        testing::settleBackgroundWork();
        const QList<TemplateItem> prompts = testing::await(store().list(TemplateKind::prompt));
        QCOMPARE(prompts.size(), 1);
        if (focused == QLatin1String("text")) {
            // Not "编辑": the preview stays, no editor opens.
            QVERIFY(dialog() == shown && shown->isVisible());
            QVERIFY(!uitest::hasText(m_app->root(), QStringLiteral("编辑Prompt")));
            shown->dismiss();
        } else if (focused == QStringLiteral("取消")) {
            // Enter presses the focused cancel button: the dialog closes and the old name stays.
            QTRY_VERIFY(!dialog());
            QCOMPARE(prompts.first().name, QStringLiteral("海边"));
        } else if (focused == QStringLiteral("场景库")) {
            // The chip is chosen; nothing is stored yet.
            QVERIFY(dialog() == shown && shown->isVisible());
            QVERIFY(uitest::hasText(shown, QStringLiteral("存入场景库")));
            QVERIFY(!saved->has_value());
            // Both kinds are checked, the one the dialog started with and the one just chosen,
            // since a save set off too early could land in either.
            QVERIFY(testing::await(store().list(TemplateKind::scene)).isEmpty());
            QVERIFY(testing::await(store().list(TemplateKind::assetImage)).isEmpty());
            shown->dismiss();
            // Dismissing ends the waiting coroutine. The outer optional is then set and the inner
            // one empty, which means finished without storing.
            QTRY_VERIFY(saved->has_value());
            QVERIFY(!saved->value().has_value());
        } else {
            QTRY_VERIFY(!dialog());
            QTRY_COMPARE(testing::await(store().list(TemplateKind::prompt)).first().name, QStringLiteral("新名"));
        }
        // Holds in every row, the rename included. The item from before the rename can still be
        // used for reading, since renaming leaves the file where it is.
        QCOMPARE(testing::await(store().readTextContent(prompt)), QStringLiteral("海边的清晨"));
    }

    // The image preview stays within 70 % of the window's width at any width, and a long
    // name is cut to one line in its title.
    void imagePreviewKeepsToSeventyPercentOfTheWindow()
    {
        // Sixty characters, five repeated twelve times, too long for one line in the title. The
        // picture itself keeps a short file name.
        const QString name = QStringLiteral("很长的名字").repeated(12);
        const QString path = testing::writeImage(m_app->home().path(QStringLiteral("pictures/long.png")));
        testing::await(store().importFile(TemplateKind::model, path, name));
        open();
        QTRY_VERIFY(!cards().isEmpty());
        uitest::click(cards().first()->thumbnail());
        QTRY_VERIFY(dialog() && dialog()->isVisible());
        QWidget* window = m_app->root()->window();
        // Measures the visible box. A CardFrame is larger than what it draws, since its shadow
        // needs room, so its own box is asked for; for another widget the full width counts.
        const auto boxWidth = [this] {
            const auto* card = qobject_cast<CardFrame*>(dialog()->box());
            return card ? card->boxRect().width() : dialog()->box()->width();
        };
        QTRY_VERIFY(boxWidth() > 0);
        // The extra 1 allows for rounding to whole pixels.
        QVERIFY2(boxWidth() <= window->width() * 0.7 + 1, qPrintable(QString::number(boxWidth())));
        auto* title = dialog()->box()->findChild<QLabel*>(QStringLiteral("cvDialogTitle"));
        QVERIFY(title);
        // Ends in the ellipsis character, so the text was shortened and not just clipped at the
        // edge of the label.
        QTRY_VERIFY(title->text().endsWith(QChar(0x2026)));
        QVERIFY(title->height() < 2 * title->fontMetrics().lineSpacing());
        QAbstractButton* close = uitest::button(dialog()->box(), QStringLiteral("关闭"));
        QVERIFY(close && close->isVisible());
        // The middle of the close button, mapped into the box, must lie inside it: a long title
        // may not push the button out.
        QVERIFY(dialog()->box()->rect().contains(close->mapTo(dialog()->box(), close->rect().center())));
        m_app->screenshot(QStringLiteral("image-preview-long-title"), 0);
        for (const int width : {700, 400}) {
            window->resize(width, 720);
            // The app has to take on the new width first; the box is measured after that. At 700
            // the box may be at most 491 wide, at 400 at most 281, each including the 1 for
            // rounding.
            QTRY_COMPARE(m_app->root()->width(), width);
            QTRY_VERIFY2(boxWidth() <= width * 0.7 + 1, qPrintable(QString::number(boxWidth())));
        }
        window->resize(1280, 720);
    }

    // Library cards: boxes at most 200 wide, 0.78 wide per high, 12 apart both ways (their
    // shadows reach into the gaps).
    void cardsStandTwelveApart()
    {
        for (int i = 0; i < 12; ++i) {
            importImage(TemplateKind::model, QStringLiteral("图%1").arg(i));
        }
        open();
        // Eight and not twelve, because cards are made for the rows in view and the last ones may
        // not exist yet.
        QTRY_VERIFY(cards().size() >= 8);
        // boxRect() is in the card's own coordinates. Moving it by the card's position gives all
        // boxes one common origin, so the gaps between them can be measured.
        const auto box = [](const LibraryCard* card) { return card->boxRect().translated(card->pos()); };
        const QRect first = box(cards()[0]);
        const QRect second = box(cards()[1]);
        QVERIFY2(first.width() <= 200, qPrintable(QString::number(first.width())));
        QVERIFY(qAbs(first.width() / double(first.height()) - 0.78) < 0.02);
        // QRect::right() is the last pixel inside the box, hence the extra 1. With a first box
        // from 0 to 199 and the next one starting at 212, the gap is 212 - 199 - 1 = 12.
        QCOMPARE(second.left() - first.right() - 1, 12);
        QCOMPARE(second.top(), first.top());
        // The first card that starts below the first box, so the test does not depend on how many
        // cards fit in a row.
        const QRect below = [&] {
            for (const LibraryCard* card : cards()) {
                if (box(card).top() > first.bottom()) {
                    return box(card);
                }
            }
            return QRect();
        }();
        // With a single row the search gives an empty rectangle; this stops the test before a
        // meaningless gap is computed from it.
        QVERIFY(below.isValid());
        QCOMPARE(below.top() - first.bottom() - 1, 12);
        m_app->screenshot(QStringLiteral("library-cards-spacing"));
    }

    // Clicks at `at` (in `widget`) through the window, as the system delivers a user's click:
    // the toolkit picks the widget under the pointer. Gives the widget the press reached.
    QPointer<QWidget> clickThroughWindow(QWidget* widget, QPoint at)
    {
        QWindow* window = m_app->root()->window()->windowHandle();
        const QPointF local = widget->mapTo(m_app->root()->window(), QPointF(at));
        const QPointF global = window->mapToGlobal(local);
        FirstPressReceiver receiver;
        // Mouse events carry times. Starting 1000 after the last one and stepping by 20, a last
        // time of 0 gives a press at 1020 and a release at 1040.
        int time = (QTest::lastMouseTimestamp += 1000);
        // The first button argument is the state after the event, the second the button that
        // changed. That is why the press has the left button in both and the release has no button
        // in the first.
        qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                            Qt::NoModifier, time += 20);
        qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                            Qt::NoModifier, time += 20);
        // Puts the next click past the double click interval. Two clicks on nearly the same spot
        // would otherwise be taken as one double click.
        QTest::lastMouseTimestamp = time + QGuiApplication::styleHints()->mouseDoubleClickInterval() + 1;
        return receiver.widget;
    }

    // After a resize while scrolled, the grid makes the rows above the view after those in
    // it; every card still takes the clicks on its own box, up to its top edge, and
    // a click at the top of its picture opens that picture.
    void cardsTakeClicksAllOverTheirBoxes()
    {
        for (int i = 0; i < 28; ++i) {
            // Two digits with a leading zero, so no name is the beginning of another, as 图1 would
            // be of 图12. The dialog's text can then be matched to one card.
            importImage(TemplateKind::model, QStringLiteral("图%1").arg(i, 2, 10, QLatin1Char('0')));
            m_app->clock().advance(1000);
        }
        open();
        auto* grid = screen()->findChild<LazyCardGrid*>();
        QScrollBar* bar = grid->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        // Two thirds down, so there are rows above the view, which are the ones made late after a
        // resize.
        bar->setValue(bar->maximum() * 2 / 3);
        QTRY_VERIFY(settled());
        // Narrower and back, as a user drags the window's edge: each size makes the cards anew.
        QWidget* window = m_app->root()->window();
        for (const int width : {1000, 1280}) {
            const QSize cell = grid->cellSize();
            window->resize(width, 720);
            QTRY_COMPARE(m_app->root()->width(), width);
            // Waits for the new cell size before settled(). Right after the resize the grid may
            // still look settled with its old cards, and the test would go on with those.
            QTRY_VERIFY(grid->cellSize() != cell);
            QTRY_VERIFY(settled());
            // The grid must still be scrolled; at the top there would be no rows above the view
            // and nothing to test.
            QVERIFY(bar->value() > 0);
        }

        // Then through the whole grid, half a view at a time, as a user scrolls back up.
        QSet<QString> tried;
        QStringList missed;
        // Has no end condition; the break at the bottom ends it once the last position has been
        // handled. With a maximum of 1000 and a view 600 high the stops are 0, 300, 600, 900 and
        // 1000.
        for (int value = 0;; value = qMin(bar->maximum(), value + grid->viewport()->height() / 2)) {
            bar->setValue(value);
            QTRY_VERIFY(settled());
            if (value == 0) {
                m_app->screenshot(QStringLiteral("library-cards-after-resize"));
            }
            for (LibraryCard* card : cards()) {
                const QRect box = card->boxRect();
                // The middle of the top edge, which is where a card of the row above, made later
                // and lying on top with its shadow, would take the click.
                const QPoint top(box.center().x(), box.top());
                const QString name = card->item().name;
                // Cards are remembered by name, since scrolling can make new card objects for the
                // same entry. One whose top edge is outside the view is left for a later stop;
                // half steps bring it in.
                if (tried.contains(name) || !grid->viewport()->rect().contains(card->mapTo(grid->viewport(), top))) {
                    continue;
                }
                tried.insert(name);
                const QPointer<QWidget> reached = clickThroughWindow(card, top);
                // The press may reach the card or anything inside it. Misses are collected, so
                // that a failure names all affected cards at the end instead of the first one.
                if (!reached || (reached != card && !card->isAncestorOf(reached))) {
                    missed << name;
                }
                // The edge of the box is padding: the card takes the click there but opens
                // nothing.
                QVERIFY(!dialog());
                // The top row of the picture, just below the box's padding.
                QWidget* preview = card->preview();
                clickThroughWindow(preview, QPoint(preview->width() / 2, 0));
                QTRY_VERIFY(dialog() && dialog()->isVisible());
                QVERIFY2(uitest::hasText(dialog(), name), qPrintable(name));
                dialog()->dismiss();
                QTRY_VERIFY(!dialog());
            }
            if (value == bar->maximum()) {
                break;
            }
        }
        // Guards the loop itself: if the scrolling had left cards out, an empty list of misses
        // would prove nothing.
        QCOMPARE(tried.size(), 28);
        QVERIFY2(missed.isEmpty(), qPrintable(missed.join(u' ')));
    }

    // A move whose index write fails (the library folder refuses new files) says so on the
    // screen and keeps the entry, with its picture, where it was.
    void failedMoveKeepsTheEntry()
    {
        const TemplateItem model = importImage(TemplateKind::model, "模特一号");
        // The target folder is made beforehand, because the locked root would refuse to create it.
        // The move then gets as far as writing the index, which is the failure wanted here.
        QVERIFY(QDir().mkpath(QDir(store().rootDir()).filePath(QStringLiteral("fusion"))));
        open();
        {
            // The folder is locked for this block. The checks after it run with the folder
            // released and see what the failed move left behind.
            testing::ReadOnlyFolder readOnly(store().rootDir());
            // Some accounts, such as root, may write in spite of the permissions. Then the move
            // would succeed, so the test first makes sure that the lock works.
            QVERIFY(readOnly.refuses());
            cards().first()->triggerMenu(QStringLiteral("移动分类"));
            QTRY_VERIFY(dialog());
            uitest::click(uitest::button(dialog(), QStringLiteral("融合图库")));
            // Only the beginning is compared; the reason after it can differ from system to
            // system.
            QTRY_VERIFY(notice().startsWith(QStringLiteral("移动失败：")));
            QTRY_VERIFY(!dialog());
            m_app->screenshot(QStringLiteral("library-move-failed"));
        }
        QCOMPARE(screen()->kind(), TemplateKind::model);
        selectTab(TemplateKind::fusion);
        QVERIFY(cards().isEmpty());
        // The target folder must be empty too, so no copy of the picture is left there without an
        // entry.
        QVERIFY(QDir(QDir(store().rootDir()).filePath(QStringLiteral("fusion"))).isEmpty());
        selectTab(TemplateKind::model);
        QCOMPARE(names(cards()), QStringList{"模特一号"});
        QTRY_VERIFY(cards().first()->thumbnail()->state() == ThumbnailView::State::Loaded);
        QVERIFY(QFileInfo(model.filePath).isFile());
    }

    void missingFiles()
    {
        const TemplateItem image = importImage(TemplateKind::model, "会被删掉");
        open();
        // Removed after the listing, so the entry is still on the screen although its file has
        // gone.
        QVERIFY(QFile::remove(image.filePath));
        // A narrower window makes the cards anew for their new cells: the picture is gone.
        const auto* grid = screen()->findChild<LazyCardGrid*>();
        const QSize cell = grid->cellSize();
        m_app->app().resize(900, 720);
        QTRY_VERIFY(grid->cellSize() != cell);
        // The Broken state shows that the new card has tried to load the picture and failed.
        // Clicking sooner would not test this case.
        QTRY_VERIFY(!cards().isEmpty() && cards().first()->thumbnail()->state() == ThumbnailView::State::Broken);
        uitest::click(cards().first()->preview());
        QTRY_COMPARE(notice(), QStringLiteral("文件不存在"));
        QVERIFY(!dialog());
    }

    void loadingUntilListed()
    {
        importImage(TemplateKind::model, QStringLiteral("模特 A"));
        m_app->clock().advance(1000);
        importImage(TemplateKind::model, QStringLiteral("模特 B"));
        const QString index = QDir(store().rootDir()).filePath(QStringLiteral("index.json"));
        // The real index is read before the file is held, because release() needs its content to
        // hand to the waiting reader.
        const QByteArray stored = testing::readFile(index);
        QVERIFY(!stored.isEmpty());
        // The listing waits inside its read of the index until the test lets it go.
        testing::HeldFile held(index);
        QVERIFY(held.isHeld());
        // Not open(), which waits for the listing to finish and could not succeed while the index
        // is held.
        m_app->start(QStringLiteral("/library"));
        // Once the reader is waiting, the loading state lasts until release(), so the checks below
        // do not depend on timing.
        QTRY_VERIFY(screen() && held.readerWaiting());

        QVERIFY(screen()->isLoading());
        QVERIFY(uitest::hasText(screen(), QStringLiteral("模版库")));
        QVERIFY(uitest::hasText(screen(),
                                QStringLiteral("管理模特、场景、融合图、素材图/视频、男女音色、Prompt 与记事本。")));
        QCOMPARE(screen()->addButton()->text(), QStringLiteral("添加模特"));
        QCOMPARE(screen()->tabBar()->count(), 8);
        QCOMPARE(screen()->tabBar()->tabText(screen()->tabBar()->currentIndex()), QStringLiteral("模特库"));
        QVERIFY(!button(QStringLiteral("女声")) && !button(QStringLiteral("男声")));
        // Only the progress ring stands in the body, and it turns while the read waits.
        auto* spinner = screen()->findChild<Spinner*>();
        QVERIFY(spinner && spinner->isVisibleTo(screen()));
        // Two pictures of the ring that differ prove that it turns, and so that the event loop is
        // not blocked by the waiting read.
        const QImage turned = spinner->grab().toImage();
        QTRY_VERIFY(spinner->grab().toImage() != turned);
        // Looks for the ending that the empty texts of the tabs share. A tab that is still loading
        // must not claim to be empty.
        QVERIFY(!uitest::hasText(screen(), QStringLiteral("为空，点击右上角添加"), true));
        QVERIFY(cards().isEmpty());
        m_app->screenshot(QStringLiteral("library-loading"));
        // Checked again after the screenshot, so the saved picture is known to show the loading
        // state.
        QVERIFY(screen()->isLoading() && cards().isEmpty());

        held.release(stored);
        QTRY_VERIFY(settled());
        QCOMPARE(names(cards()), (QStringList{"模特 B", "模特 A"}));
        // The same ring is asked again: after the listing it must be hidden, while the object
        // itself still exists.
        QVERIFY(!spinner->isVisibleTo(screen()));
    }

    void screenshots()
    {
        open();
        m_app->screenshot(QStringLiteral("library-empty"));
        // Leaves the page, so that the second open() builds a new screen which lists the entries
        // added in between. Waiting until screen() is null makes sure the old one is not taken for
        // it.
        m_app->app().router().go(QStringLiteral("/"));
        QTRY_VERIFY(!screen());

        const QList<QColor> colours{QColor(0xF4, 0xA2, 0x61), QColor(0x2A, 0x9D, 0x8F), QColor(0xE9, 0xC4, 0x6A),
                                    QColor(0x26, 0x46, 0x53), QColor(0xE7, 0x6F, 0x51), QColor(0x8E, 0xCA, 0xE6)};
        // Nine pictures in six colours: the remainder starts the colours again, so the seventh
        // picture has the colour of the first.
        for (int i = 0; i < 9; ++i) {
            const QString path = testing::writeImage(m_app->home().path(QStringLiteral("pictures/m%1.png").arg(i)),
                                                     {400, 520}, colours[i % colours.size()]);
            testing::await(store().importFile(TemplateKind::model, path, QStringLiteral("模特 %1 号").arg(i + 1)));
            m_app->clock().advance(1000);
        }
        const QList<TemplateItem> models = testing::await(store().list(TemplateKind::model));
        // The list is newest first, so the last one is the oldest, 模特 1 号. Pinned, it moves to the
        // front, and the screenshot shows a pinned card beside plain ones.
        testing::await(store().setPinned(models.last().id, true));
        testing::await(store().savePrompt("清晨的海边，柔和逆光，人物站在礁石上，电影感构图，浅景深", "海边清晨"));
        testing::await(store().savePrompt("极简白底棚拍，商品居中，柔光箱，细腻的阴影", "白底棚拍"));
        open();
        // Waits for the first card's picture, so that the screenshot is not taken while it is
        // still loading.
        QTRY_VERIFY(!cards().isEmpty() && cards().first()->thumbnail()->state() == ThumbnailView::State::Loaded);
        m_app->screenshot(QStringLiteral("library-models"));

        cards().first()->triggerMenu(QStringLiteral("移动分类"));
        QTRY_VERIFY(dialog());
        m_app->screenshot(QStringLiteral("library-move"));
        dialog()->dismiss();
        QTRY_VERIFY(!dialog());

        selectTab(TemplateKind::prompt);
        // The placeholder can stand on a card until its text has been read; the screenshot should
        // show the text.
        QTRY_VERIFY(cards().first()->previewText() != QStringLiteral("（空）"));
        m_app->screenshot(QStringLiteral("library-prompts"));

        uitest::click(screen()->addButton());
        QTRY_VERIFY(dialog());
        // Saved with both fields untouched. It is the missing content that is reported, since an
        // empty name alone would be replaced by the kind's label.
        uitest::click(uitest::button(dialog(), QStringLiteral("保存")));
        QTRY_COMPARE(notice(), QStringLiteral("保存失败：Prompt内容不能为空"));
        m_app->screenshot(QStringLiteral("library-save-failed"));
    }
};

// Creates the QApplication that the widgets and the press filter need and runs the private slots
// as tests. The class is declared in this source file, so its generated moc code has to be
// included below it.
QTEST_MAIN(TestLibraryScreen)
#include "test_library_screen.moc"
