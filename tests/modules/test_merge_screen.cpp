// The local video merge screen, hosted as in the app, with the real ffmpeg.

#include "features/merge/merge_clip_list.h"
#include "engine_view.h"
#include "support/background_work.h"
#include "support/child_processes.h"
#include "features/merge/merge_screen.h"
#include "services/data_root.h"
#include "services/task_history_store.h"
#include "utils/ffmpeg_bin.h"
#include "video_module_helpers.h"
#include "widgets/module_screen/progress_banner.h"
#include "widgets/notice_overlay.h"
#include "widgets/module_screen/video_result_row.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>

using modtest::ModuleTestHost;
using videotest::storedFile;
using videotest::writeRecord;

// Each test function gets a fresh host from init(), opens a merge screen in it, works the screen
// through simulated clicks, keys and drags, then checks the widgets and the stored record file
// against each other. Clips alternate between landscape and portrait, so a frame taken from the
// finished film tells which clip plays at that second. Saves and merges run on after the call that
// starts them, so their outcomes are awaited with QTRY macros, while effects that must be
// immediate are checked with plain QVERIFY or QCOMPARE.
class TestMergeScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<ModuleTestHost> m_host;
    // Valid only between init() and cleanup(); a test that resets m_host itself must not call this
    // afterwards.
    ModuleTestHost& host() { return *m_host; }

    // Small clips made once per test: two shapes tell the slots apart in the film.
    QString clip(const QString& name, bool landscape = true, bool withAudio = true)
    {
        const QString path = host().file(name);
        // A name already made in this test is returned as it is, so asking again with another
        // shape or without sound gives back the first clip. Use a new name for each variant.
        if (!QFileInfo::exists(path)) {
            // Each clip lasts one second, so clip i fills the film from second i to i + 1, which
            // the duration and frame checks rely on.
            testing::makeClip(path, landscape ? 320 : 180, landscape ? 180 : 320, 1, withAudio);
        }
        return path;
    }

    // Fills the list through a stored record and not through the picker, so a test starts with any
    // clips in one step. Gives nullptr when the screen does not open or is still restoring after 5
    // seconds; callers check for that before they go on.
    MergeScreen* openWith(const QStringList& clips, const char* statusLine = nullptr)
    {
        const QString id = TaskHistoryStore::newId(TaskModule::videoMerge);
        writeRecord(host(), id, "videoMerge", Json{{"videoPaths", json::fromStringList(clips)}}, statusLine);
        auto* screen = host().openAt<MergeScreen>(QStringLiteral("/merge"), id);
        // Restoring goes on after openAt returns; reading the list or clicking start before it
        // ends would see a screen not yet filled.
        if (screen && !QTest::qWaitFor([screen] { return !screen->isRestoring(); }, 5000)) {
            return nullptr;
        }
        return screen;
    }

    static QStringList outputFilms()
    {
        // Gives bare file names, so callers join them with the output folder before opening one.
        // The pattern also matches a film that ffmpeg is still writing.
        return QDir(DataRoot::outputDir()).entryList({QStringLiteral("merge-*.mp4")}, QDir::Files);
    }

    static QScrollArea* scrollAreaOf(QWidget* list)
    {
        // The list sits inside the scroll area's viewport, so its direct parent is not the scroll
        // area and the search has to climb.
        for (QWidget* w = list->parentWidget(); w; w = w->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(w)) {
                return area;
            }
        }
        return nullptr;
    }

    // Twenty clips (paths only), more than the view holds; the bar is none when the screen
    // did not open or its list cannot scroll.
    struct LongList {
        // The paths in their stored order; no files are made for them, so these clips serve for
        // list tests and cannot be merged.
        QStringList clips;
        MergeScreen* screen = nullptr;
        MergeClipList* list = nullptr;
        QScrollArea* area = nullptr;
        QScrollBar* bar = nullptr;
    };
    // Every step passes a null on, so a failure anywhere ends as a null bar and the callers need
    // only one QVERIFY(bar) before they use the other members.
    LongList openTwentyClips()
    {
        LongList opened;
        for (int i = 0; i < 20; ++i) {
            opened.clips << host().file(QStringLiteral("c%1.mp4").arg(i));
        }
        opened.screen = openWith(opened.clips);
        opened.list = opened.screen ? opened.screen->clipList() : nullptr;
        opened.area = opened.list ? scrollAreaOf(opened.list) : nullptr;
        QScrollBar* bar = opened.area ? opened.area->verticalScrollBar() : nullptr;
        const bool scrolls =
            bar && QTest::qWaitFor([&opened, bar] {
                // A maximum above 0 means the rows are taller than the view. The handle's size is
                // checked too, because a press at the centre of a handle without a layout would
                // miss it.
                return opened.list->count() == 20 && bar->maximum() > 0 && !opened.list->handle(0)->rect().isEmpty();
            });
        opened.bar = scrolls ? bar : nullptr;
        return opened;
    }

    void screenshot(const QString& name)
    {
        QVERIFY(host().root()->window()->grab().save(QStringLiteral(CORVANTA_SCREENSHOT_DIR "/") + name +
                                                     QStringLiteral(".png")));
    }

    // Moves the clip at index from to index to with one press, move and release. The handle gets
    // all three events, as the widget that was pressed keeps the mouse until the release, even
    // when the pointer is over another row.
    static void dragHandle(MergeClipList* list, int from, int to)
    {
        QWidget* handle = list->handle(from);
        QWidget* target = list->handle(to)->parentWidget();
        const QPoint start = handle->rect().center();
        // A point just past the middle of the target row, in the handle's coordinates.
        const QPoint targetMiddle = target->geometry().center() + QPoint(0, to > from ? 4 : -4);
        // The row's geometry is in its parent's coordinates, so this mapping holds as long as rows
        // are direct children of the list. Dragging 2 to 0 aims 4 pixels above the middle of row
        // 0; dragging 0 to 1 aims 4 pixels below the middle of row 1.
        const QPoint end = handle->mapFrom(list, targetMiddle);
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseMove(handle, end);
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, end);
    }

private Q_SLOTS:
    void init()
    {
        // Set before the host is built, so nothing the host starts can look for ffmpeg before the
        // folder is in place.
        FfmpegBin::overrideProgramDirForTesting(QStringLiteral(CORVANTA_RUNTIME_DIR));
        m_host = std::make_unique<ModuleTestHost>();
        QVERIFY(m_host->ready());
    }
    void cleanup()
    {
        // Qt Test runs this after a failed test as well, and the quitting test has already
        // destroyed its host, so the pointer may be null here.
        if (m_host) {
            m_host->close();
            // Runs the event loop for a moment, so that events queued by the close are handled
            // while the host still exists.
            QTest::qWait(50);
            m_host.reset();
        }
    }

    void newScreenShowsTheEmptyListAndNeedsTwoClips()
    {
        auto* screen = host().openAt<MergeScreen>(QStringLiteral("/merge"));
        QVERIFY(screen);
        QCOMPARE(screen->countText(), QStringLiteral("片段（0/20）"));
        QVERIFY(uitest::hasText(screen, QStringLiteral("从素材视频库添加至少 2 段，可上下调整顺序后合并。")));
        QAbstractButton* start = uitest::button(screen, QStringLiteral("开始合并"));
        // The button is enabled even with an empty list; the two-clip rule is applied on the
        // click, which is why the test below expects an error line and not a disabled button.
        QVERIFY(start && start->isEnabled());
        QVERIFY(videotest::pickLocalFile(host(), screen->addButton(), clip(QStringLiteral("a.mp4"))));
        QCOMPARE(screen->videoPaths().size(), 1);
        uitest::click(start);
        QTRY_COMPARE(screen->errorText(), std::optional<QString>(QStringLiteral("请至少添加 2 段视频")));
        QVERIFY(uitest::hasText(screen, QStringLiteral("请至少添加 2 段视频")));
        QVERIFY(!screen->isBusy());
        // The refusal comes before any ffmpeg run, so not even a partial film is left in the
        // output folder.
        QVERIFY(outputFilms().isEmpty());
    }

    void pickingAddsOnceAndSavesTheList()
    {
        auto* screen = host().openAt<MergeScreen>(QStringLiteral("/merge"));
        const QString a = clip(QStringLiteral("a.mp4"));
        const QString b = clip(QStringLiteral("b.mp4"), false);
        QVERIFY(videotest::pickLocalFile(host(), screen->addButton(), a));
        QVERIFY(videotest::pickLocalFile(host(), screen->addButton(), b));
        QVERIFY(videotest::pickLocalFile(host(), screen->addButton(), a));  // already listed
        QCOMPARE(screen->videoPaths(), QStringList({a, b}));
        QCOMPARE(screen->countText(), QStringLiteral("片段（2/20）"));
        QCOMPARE(screen->clipList()->rowTitle(1), QStringLiteral("第 2 段 · b.mp4"));
        // Picking only schedules the save; the file appears later, so its existence is awaited
        // next.
        QVERIFY(screen->savePending());
        const QString file = host().historyFile(screen->draftId());
        QTRY_VERIFY(QFile::exists(file));
        const auto stored = storedFile(file);
        QCOMPARE(videotest::texts((*stored)["videoPaths"]), QStringList({a, b}));
        QVERIFY((*stored)["summary"].is_null());
        QVERIFY(json::textOr(*stored, "title").startsWith(QStringLiteral("视频合并 ")));
        // Removing schedules the next save.
        uitest::click(screen->clipList()->removeButton(0));
        QCOMPARE(screen->videoPaths(), QStringList({b}));
        // The file is already there from the first save, so the test waits for its content to
        // change and not for the file to exist.
        QTRY_COMPARE(videotest::texts((*storedFile(file))["videoPaths"]), QStringList({b}));
    }

    // The autosave keeps what the close keeps: a clip added and removed again before the
    // autosave ran leaves a new task with nothing, and no record is written.
    void aClipAddedAndRemovedBeforeTheAutosaveWritesNothing()
    {
        auto* screen = host().openAt<MergeScreen>(QStringLiteral("/merge"));
        const QString file = host().historyFile(screen->draftId());
        QVERIFY(videotest::pickLocalFile(host(), screen->addButton(), clip(QStringLiteral("a.mp4"))));
        uitest::click(screen->clipList()->removeButton(0));
        QVERIFY(screen->videoPaths().isEmpty());
        // Still pending after the removal, which shows that the autosave has not run yet and that
        // the case under test is really reached.
        QVERIFY(screen->savePending());
        QTRY_VERIFY(!screen->savePending());
        // The pending flag falls when the save is taken up, but writing can go on in the
        // background. Without this wait a record written late would be missed by the check below.
        testing::settleBackgroundWork();
        QVERIFY(!QFile::exists(file));
    }

    void addIsOffAtTwentyClips()
    {
        QStringList clips;
        for (int i = 0; i < 20; ++i) {
            clips << host().file(QStringLiteral("c%1.mp4").arg(i));
        }
        // The files do not exist, yet all 20 rows are restored: the list keeps paths without
        // requiring the files behind them.
        auto* screen = openWith(clips);
        QVERIFY(screen);
        QCOMPARE(screen->countText(), QStringLiteral("片段（20/20）"));
        QVERIFY(!screen->addButton()->isEnabled());
        QCOMPARE(screen->clipList()->count(), 20);
    }

    void merges_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("two clips") << 2;
        QTest::newRow("three clips") << 3;
        // Twenty is the most the list takes, so this row covers the longest merge the screen
        // allows.
        QTest::newRow("twenty clips") << 20;
    }
    void merges()
    {
        QFETCH(int, count);
        QStringList clips;
        for (int i = 0; i < count; ++i) {
            // Even indexes are landscape and odd ones portrait; the frame check at the end depends
            // on this pattern.
            clips << clip(QStringLiteral("clip%1.mp4").arg(i), i % 2 == 0);
        }
        auto* screen = openWith(clips);
        QVERIFY(screen);
        // Started before the click, so the work done in the click handler is measured along with
        // the rest of the merge.
        testing::EventLoopChecker loop(50);
        uitest::click(uitest::button(screen, QStringLiteral("开始合并")));
        // Checked without waiting: the click itself must switch the screen to busy, or a second
        // click could start another merge.
        QVERIFY(screen->isBusy());
        QCOMPARE(screen->status(), std::optional<QString>(QStringLiteral("本机 ffmpeg 合并中…")));
        QCOMPARE(screen->progress(), std::optional<double>(0.1));
        QVERIFY(uitest::button(screen, QStringLiteral("合并中…")));
        QVERIFY(!screen->clipList()->removeButton(0)->isEnabled());
        // Preview changes nothing in the list, so it stays available while removing is locked.
        QVERIFY(screen->clipList()->previewButton(0)->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 120000);
        // ffmpeg takes every core while it encodes, so the wall clock between two turns also
        // counts the time the UI thread waited for a core; the UI thread's own work per turn
        // is what must stay small.
        qInfo("longest UI-thread turn: %lld ms of work, %lld ms wall clock", loop.longestBusyMs(),
              loop.longestStallMs());
        QVERIFY2(!loop.busyStalled(), qPrintable(QString::number(loop.longestBusyMs())));
        // Comes before the success checks so that a failed merge reports ffmpeg's own message and
        // not just a wrong status text.
        QVERIFY2(!screen->errorText(), qPrintable(screen->errorText().value_or(QString())));
        QCOMPARE(screen->status(), std::optional<QString>(QStringLiteral("合并完成")));
        QCOMPARE(screen->banner()->statusText(), QStringLiteral("合并完成"));
        QCOMPARE(screen->banner()->bar()->value(), screen->banner()->bar()->maximum());
        const QString film = screen->resultLocalPath().value_or(QString());
        QCOMPARE(QFileInfo(film).absolutePath(), QDir(DataRoot::outputDir()).absolutePath());
        QVERIFY(screen->resultRow()->isVisible());
        QCOMPARE(screen->resultRow()->shownPath(), film);
        // One second per clip, so 20 clips must give about 20 seconds. The tolerance covers the
        // small rounding to whole frames and audio packets.
        QVERIFY(qAbs(testing::probeClip(film).durationSec - count) < 0.3);
        // Each clip keeps its slot: landscape clips leave bars, portrait ones do not.
        for (int i = 0; i<count; i += count> 3 ? 7 : 1) {
            // Half a second past the start is the middle of clip i, well away from the cuts on
            // either side.
            QCOMPARE(videotest::barsAt(film, i + 0.5), i % 2 == 0);
        }
        // The record is saved after the screen stops being busy, so the status line is awaited;
        // once it is right, the fields read below come from the same finished save.
        QTRY_VERIFY(json::textOr(*storedFile(host().historyFile(screen->draftId())), "statusLine") ==
                    QStringLiteral("合并完成 · %1 段").arg(count));
        const auto stored = storedFile(host().historyFile(screen->draftId()));
        QCOMPARE(json::textOr(*stored, "resultLocalPath"), film);
        // The title of the opened record survives the merge; it is not replaced by the generated
        // one that a new task starts with.
        QCOMPARE(json::textOr(*stored, "title"), QStringLiteral("旧标题"));
    }

    void draggingTheLastClipToTheTopReordersTheFilm()
    {
        const QString landscape = clip(QStringLiteral("wide.mp4"), true);
        const QString portrait = clip(QStringLiteral("tall.mp4"), false);
        const QString other = clip(QStringLiteral("wide2.mp4"), true);
        auto* screen = openWith({landscape, other, portrait});
        QVERIFY(screen);
        // The portrait clip goes from the last place to the first: wide, wide2, tall becomes tall,
        // wide, wide2.
        dragHandle(screen->clipList(), 2, 0);
        QCOMPARE(screen->videoPaths(), QStringList({portrait, landscape, other}));
        QCOMPARE(screen->clipList()->rowTitle(0), QStringLiteral("第 1 段 · tall.mp4"));
        const QString file = host().historyFile(screen->draftId());
        QTRY_COMPARE(videotest::texts((*storedFile(file))["videoPaths"]), QStringList({portrait, landscape, other}));
        // Dragging the first clip down one slot.
        dragHandle(screen->clipList(), 0, 1);
        QCOMPARE(screen->videoPaths(), QStringList({landscape, portrait, other}));
        // A press outside the handle drags nothing.
        QWidget* row = screen->clipList()->handle(2)->parentWidget();
        // The press lands on the row itself, halfway across and 5 pixels down, and is released 200
        // pixels above it, a distance that would reorder the list if rows could be dragged by
        // their body.
        QTest::mousePress(row, Qt::LeftButton, Qt::NoModifier, QPoint(row->width() / 2, 5));
        QTest::mouseRelease(row, Qt::LeftButton, Qt::NoModifier, QPoint(row->width() / 2, -200));
        QCOMPARE(screen->videoPaths(), QStringList({landscape, portrait, other}));

        uitest::click(uitest::button(screen, QStringLiteral("开始合并")));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 60000);
        const QString film = screen->resultLocalPath().value_or(QString());
        // The final order is wide, tall, wide2, so bars are expected in the first and third second
        // only. The order before the drags would give bars, bars, none, so the film shows that the
        // merge used the new order.
        QVERIFY(videotest::barsAt(film, 0.5));
        QVERIFY(!videotest::barsAt(film, 1.5));
        QVERIFY(videotest::barsAt(film, 2.5));
    }

    // Twenty clips do not fit the view: dragging the first one to the view's bottom edge
    // scrolls the list, a line shows where the clip will land, and the release puts it there.
    void draggingToTheEdgeScrollsAndShowsTheSlot()
    {
        const auto [clips, screen, list, area, bar] = openTwentyClips();
        QVERIFY(bar);
        QCOMPARE(bar->value(), 0);
        QWidget* viewport = area->viewport();
        // Eight pixels above the bottom edge: inside the view, yet close enough to it to start the
        // scrolling.
        const QPoint nearBottom(viewport->width() / 2, viewport->height() - 8);
        QWidget* handle = list->handle(0);
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, handle->rect().center());
        // A press alone is not yet a drag; -1 means there is no landing place, and the first move
        // sets one.
        QCOMPARE(list->dropTarget(), -1);
        QTest::mouseMove(handle, handle->mapFrom(viewport, nearBottom));
        QVERIFY(list->dropIndicator()->isVisible());
        const int before = list->dropTarget();
        // The list is still near its top, so the landing place is further down than the start but
        // cannot be the last row, which is out of view.
        QVERIFY(before > 0 && before < 19);
        // Held at the edge: the list scrolls to its end and the landing place follows.
        QTRY_COMPARE(bar->value(), bar->maximum());
        // The pointer may be over the upper or the lower half of the last row, depending on the
        // row height, so both 18 and 19 are right.
        QTRY_VERIFY(list->dropTarget() >= 18);
        const int target = list->dropTarget();
        // The line stands in the gap before the row the clip will come before (or after the last).
        const int lineY = list->dropIndicator()->geometry().center().y();
        const QRect last = list->handle(19)->parentWidget()->geometry();
        // The target is the index the clip has after the move. From index 0, target 19 puts it
        // behind the last row, so the line is at that row's bottom; target 18 puts it just before
        // the last row, so the line is above its top.
        if (target == 19) {
            QVERIFY(lineY >= last.bottom() - 1);
        } else {
            QVERIFY(lineY <= last.top());
        }
        QVERIFY(viewport->rect().contains(list->mapTo(viewport, QPoint(0, lineY))));
        QVERIFY(
            host().root()->window()->grab().save(QStringLiteral(CORVANTA_SCREENSHOT_DIR "/merge-drag-at-edge.png")));
        // The handle has scrolled away with its row, so the same point of the view has new
        // coordinates in the handle and must be mapped again.
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFrom(viewport, nearBottom));
        QCOMPARE(list->dropTarget(), -1);
        QVERIFY(!list->dropIndicator()->isVisible());
        // The clip ends up at exactly the index that the line announced before the release.
        QCOMPARE(screen->videoPaths().indexOf(clips[0]), target);
        QCOMPARE(screen->videoPaths().size(), 20);
    }

    // A drag whose mouse is taken elsewhere while the list scrolls at the edge ends there: the
    // list stops scrolling, the line goes, and the release that comes later moves nothing.
    void dragThatLosesTheMouseStopsScrolling_data()
    {
        QTest::addColumn<QString>("loss");
        QTest::newRow("another window takes the focus") << "window";
        QTest::newRow("a popup takes the mouse") << "popup";
    }
    void dragThatLosesTheMouseStopsScrolling()
    {
        QFETCH(QString, loss);
        const auto [clips, screen, list, area, bar] = openTwentyClips();
        QVERIFY(bar);
        QWidget* window = host().root()->window();
        // The window has to be active first, or there would be no focus for the other window to
        // take.
        QApplication::setActiveWindow(window);
        QTRY_VERIFY(window->isActiveWindow());
        QWidget* viewport = area->viewport();
        const QPoint nearBottom(viewport->width() / 2, viewport->height() - 8);
        QWidget* handle = list->handle(0);
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, handle->rect().center());
        QTest::mouseMove(handle, handle->mapFrom(viewport, nearBottom));
        // The mouse is taken away only once scrolling is under way; otherwise the test could pass
        // without having stopped anything.
        QTRY_VERIFY(bar->value() > 0);
        QVERIFY(list->isScrollingAtEdge());

        QWidget other;
        QMenu menu;
        menu.addAction(QStringLiteral("菜单"));
        // Both cases leave the mouse button down on the handle: no release has been sent, so the
        // list must notice the loss by other means.
        if (loss == u"window") {
            other.resize(200, 100);
            other.show();
            QApplication::setActiveWindow(&other);
            QTRY_VERIFY(!window->isActiveWindow());
        } else {
            menu.popup(window->mapToGlobal(QPoint(40, 40)));
            QTRY_VERIFY(QApplication::activePopupWidget() == &menu);
        }
        QTRY_COMPARE(list->dropTarget(), -1);
        QVERIFY(!list->isScrollingAtEdge());
        QVERIFY(!list->dropIndicator()->isVisible());
        const int stopped = bar->value();
        // Short of the end, so the list really was stopped and did not just run out of rows. If
        // scrolling went on, the last check would find another value.
        QVERIFY(stopped < bar->maximum());
        menu.close();
        other.close();
        // Giving the focus back must not take the drag up again; the release below comes with the
        // window active as before.
        QApplication::setActiveWindow(window);
        screenshot(QStringLiteral("merge-drag-lost-") + loss);
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFrom(viewport, nearBottom));
        // The release is at the bottom edge, where a live drag would have moved the first clip.
        QCOMPARE(screen->videoPaths(), clips);
        QCOMPARE(bar->value(), stopped);
    }

    // While a merge runs, a handle starts no drag (no line, no landing place), and a drag under
    // way when the merge starts ends; the order stays.
    void listTakesNoDragWhileMerging()
    {
        // Real files here, unlike in the scrolling tests, because ffmpeg has to run on them.
        const QStringList clips{clip(QStringLiteral("a.mp4")), clip(QStringLiteral("b.mp4"), false),
                                clip(QStringLiteral("c.mp4"))};
        auto* screen = openWith(clips);
        QVERIFY(screen);
        MergeClipList* list = screen->clipList();
        QTRY_VERIFY(list->handle(2)->isVisible() && !list->handle(2)->rect().isEmpty());
        // Aims like dragHandle, but gives only the point, since here the merge has to start
        // between the move and the release.
        const auto dragPoint = [list](int from, int to) {
            QWidget* target = list->handle(to)->parentWidget();
            return list->handle(from)->mapFrom(list, target->geometry().center() + QPoint(0, to > from ? 4 : -4));
        };
        // A drag under way as the merge starts from the keyboard.
        QWidget* first = list->handle(0);
        QTest::mousePress(first, Qt::LeftButton, Qt::NoModifier, first->rect().center());
        QTest::mouseMove(first, dragPoint(0, 2));
        QVERIFY(list->dropIndicator()->isVisible());
        QAbstractButton* start = uitest::button(screen, QStringLiteral("开始合并"));
        start->setFocus();
        // The mouse is still held by the handle, so the button is worked with the space key. This
        // is how a merge can start in the middle of a drag.
        QTest::keyClick(start, Qt::Key_Space);
        QVERIFY(screen->isBusy());
        QCOMPARE(list->dropTarget(), -1);
        QVERIFY(!list->dropIndicator()->isVisible());
        // The drag already ended when the merge began, so this late release must find nothing to
        // drop.
        QTest::mouseRelease(first, Qt::LeftButton, Qt::NoModifier, dragPoint(0, 2));
        QCOMPARE(screen->videoPaths(), clips);

        // A new drag while it runs.
        QWidget* last = list->handle(2);
        QTest::mousePress(last, Qt::LeftButton, Qt::NoModifier, last->rect().center());
        QTest::mouseMove(last, dragPoint(2, 0));
        QCOMPARE(list->dropTarget(), -1);
        QVERIFY(!list->dropIndicator()->isVisible());
        screenshot(QStringLiteral("merge-no-drag-while-merging"));
        QTest::mouseRelease(last, Qt::LeftButton, Qt::NoModifier, dragPoint(2, 0));
        // Still busy after the release, so the whole second drag took place during the merge. A
        // merge that finished sooner would make the checks above meaningless.
        QVERIFY(screen->isBusy());
        QCOMPARE(screen->videoPaths(), clips);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 60000);
        // The order is compared once more, in case a refused drag was only held back until the
        // merge ended.
        QCOMPARE(screen->videoPaths(), clips);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("broken");  // "missing" or "silent"
        QTest::addColumn<QString>("message");
        // The number in the message counts from 1, so index 1 in the list is reported as clip 2.
        QTest::newRow("second file missing") << "missing"
                                             << "第 2 段视频文件不存在";
        // An empty message marks the case where the text comes from ffmpeg and is matched by a
        // part of it.
        QTest::newRow("clip without sound") << "silent"
                                            << "";
    }
    void failures()
    {
        QFETCH(QString, broken);
        QFETCH(QString, message);
        const QString first = clip(QStringLiteral("a.mp4"));
        // The clip that goes missing is made as a normal file first and removed only after the
        // screen has restored, so the loss is found by the merge and not by the restore.
        const QString second = broken == QLatin1String("silent") ? clip(QStringLiteral("quiet.mp4"), true, false)
                                                                 : clip(QStringLiteral("gone.mp4"));
        const QString earlier = host().file(QStringLiteral("earlier.mp4"));
        testing::makeClip(earlier, 180, 320, 1, true);
        const QString id = TaskHistoryStore::newId(TaskModule::videoMerge);
        writeRecord(
            host(), id, "videoMerge",
            Json{{"videoPaths", json::fromStringList({first, second})}, {"resultLocalPath", json::toStd(earlier)}});
        // The exact bytes are kept, so any rewrite that changes the record shows, even one in a
        // field the test does not know.
        const QByteArray before = testing::readFile(host().historyFile(id));
        auto* screen = host().openAt<MergeScreen>(QStringLiteral("/merge"), id);
        QTRY_VERIFY(!screen->isRestoring());
        if (broken == QLatin1String("missing")) {
            QVERIFY(QFile::remove(second));
        }
        uitest::click(uitest::button(screen, QStringLiteral("开始合并")));
        // Waits for both: the error text must be set and the screen idle before the state after
        // the failure is compared.
        QTRY_VERIFY_WITH_TIMEOUT(screen->errorText().has_value() && !screen->isBusy(), 60000);
        if (!message.isEmpty()) {
            QCOMPARE(*screen->errorText(), message);
        } else {
            // ffmpeg's own reason, after the filter graph it echoes; no words naming the kind.
            QVERIFY2(screen->errorText()->contains(QStringLiteral("matches no streams")),
                     qPrintable(*screen->errorText()));
            QVERIFY(!screen->errorText()->contains(QStringLiteral("Bad state")));
            QVERIFY(!screen->errorText()->startsWith(QStringLiteral("Exception")));
        }
        QVERIFY(uitest::hasText(screen, *screen->errorText()));
        QVERIFY(!screen->status());
        // A failed merge does not cost the user the earlier film; it stays the result and its row
        // stays visible.
        QCOMPARE(screen->resultLocalPath(), std::optional<QString>(earlier));
        QVERIFY(screen->resultRow()->isVisible());
        // The earlier film's name does not match the pattern, so an empty list means that the
        // failed run left no partial film.
        QVERIFY(outputFilms().isEmpty());
        // Gives a save that should not happen the time to be scheduled and written, so that the
        // comparison below would catch it.
        QTest::qWait(100);
        testing::settleBackgroundWork();
        QCOMPARE(testing::readFile(host().historyFile(id)), before);  // nothing saved
        QVERIFY(QFile::exists(first) && QFile::exists(earlier));
    }

    // The save after a good merge fails: the error line says so (no notice), the banner's
    // status goes, and the film stays the result.
    void saveFailureAfterAMergeShowsOnTheErrorLine()
    {
        auto* screen = openWith({clip(QStringLiteral("a.mp4")), clip(QStringLiteral("b.mp4"), false)});
        // A file where the history folder should be: the save has nowhere to write.
        const QString folder = QFileInfo(host().historyFile(screen->draftId())).absolutePath();
        // openWith has already waited for the restore, so the record is no longer needed when its
        // folder goes.
        QVERIFY(QDir(folder).removeRecursively());
        testing::writeFile(folder, QByteArray("not a folder"));
        uitest::click(uitest::button(screen, QStringLiteral("开始合并")));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 60000);
        QVERIFY(screen->errorText().has_value());
        QVERIFY(uitest::hasText(screen, *screen->errorText()));
        QVERIFY(!NoticeOverlay::current(host().root()));
        QVERIFY(!screen->status());
        QVERIFY(!screen->progress());
        const QString film = screen->resultLocalPath().value_or(QString());
        // The film is on disk although the record could not be written, so the failed save must
        // not remove it or clear the result.
        QVERIFY(QFileInfo::exists(film));
        QVERIFY(screen->resultRow()->isVisible());
    }

    void closingMidMergeStillMakesTheFilm()
    {
        const QStringList clips{clip(QStringLiteral("a.mp4")), clip(QStringLiteral("b.mp4"), false),
                                clip(QStringLiteral("c.mp4"))};
        auto* screen = openWith(clips);
        QVERIFY(screen);
        // Taken before the close, because the screen must not be used once its host has closed it.
        const QString id = screen->draftId();
        uitest::click(uitest::button(screen, QStringLiteral("开始合并")));
        QVERIFY(screen->isBusy());
        host().close();
        // The record written at close keeps the clips; the merge runs on to its film.
        QTRY_VERIFY(storedFile(host().historyFile(id)).has_value());
        QTRY_VERIFY_WITH_TIMEOUT(outputFilms().size() == 1, 60000);
        const QString film = QDir(DataRoot::outputDir()).filePath(outputFilms().first());
        // The file is there from ffmpeg's start; it is whole once it reads as the three clips.
        const auto whole = [&film] {
            // Probing a film that is still being written can throw; that counts as not ready yet,
            // so the wait goes on instead of failing the test.
            try {
                return qAbs(testing::probeClip(film).durationSec - 3) < 0.3;
            } catch (const std::exception&) {
                return false;
            }
        };
        QTRY_VERIFY_WITH_TIMEOUT(whole(), 60000);
        const auto stored = storedFile(host().historyFile(id));
        QCOMPARE(videotest::texts((*stored)["videoPaths"]), clips);
        // The screen closed before the merge ended, so the record keeps the status line of the
        // running merge.
        QCOMPARE(json::textOr(*stored, "statusLine"), QStringLiteral("本机 ffmpeg 合并中…"));
        // Reopening shows the list again.
        auto* again = host().openAt<MergeScreen>(QStringLiteral("/merge"), id);
        QTRY_VERIFY(!again->isRestoring());
        QCOMPARE(again->videoPaths(), clips);
        QVERIFY(!again->isBusy());
        // The stored status line still speaks of a running merge, so the reopened screen shows the
        // banner with a moving bar, while it is not busy itself and can be used.
        QVERIFY(again->banner()->isVisible() && again->banner()->barMoving());
    }

    // Quitting the program while ffmpeg merges ends ffmpeg with it, and leaves neither the
    // folder of clip copies nor a film that no record names; the record keeps the clips.
    void quittingMidMergeEndsFfmpegAndLeavesNothing()
    {
        QTemporaryDir tmp;
        const QByteArray oldTmp = qgetenv("TMPDIR");
        // On Unix QDir::tempPath() follows TMPDIR, so in a folder of its own this test counts only
        // its merge folders and none left by other programs.
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        // A guard, because a failing QVERIFY returns at once. It is destroyed before tmp, so the
        // variable no longer names the folder when that is deleted.
        const auto restoreTmp = qScopeGuard([&oldTmp] { qputenv("TMPDIR", oldTmp); });
        const auto mergeFolders = [] {
            return QDir(QDir::tempPath()).entryList({QStringLiteral("corvanta-merge-*")}, QDir::AllEntries);
        };
        // Long enough that ffmpeg is still at work when the program ends.
        QStringList clips;
        for (int i = 0; i < 3; ++i) {
            clips << host().file(QStringLiteral("long%1.mp4").arg(i));
            // Ten seconds each, 30 in all, in place of the one-second clips used elsewhere.
            testing::makeClip(clips.last(), 320, 180, 10, true);
        }
        auto* screen = openWith(clips);
        QVERIFY(screen);
        const QString id = screen->draftId();
        uitest::click(uitest::button(screen, QStringLiteral("开始合并")));
        QList<qint64> ffmpeg;
        // The condition also stores the process ids for later. It holds only once ffmpeg runs and
        // its film file exists, so that closing has both a process to end and a file to remove.
        QTRY_VERIFY_WITH_TIMEOUT(
            !(ffmpeg = testing::childProcesses(QStringLiteral("ffmpeg"))).isEmpty() && !outputFilms().isEmpty(), 30000);
        // If a check fails before ffmpeg has ended, this keeps the process from running on into
        // the next tests.
        const auto killLeft = qScopeGuard([&ffmpeg] { testing::killLeft(ffmpeg); });
        QCOMPARE(mergeFolders().size(), 1);

        // The main window closes, as the user quits the program.
        EngineView& window = host().hosted().view();
        QVERIFY(window.close());
        // Checked without waiting: ffmpeg must be gone by the time close() returns, since a
        // program that is quitting has no later turn in which to end it. The folder and film
        // checks below are immediate for the same reason.
        for (qint64 pid : std::as_const(ffmpeg)) {
            QVERIFY2(!testing::isRunning(pid), qPrintable(QStringLiteral("ffmpeg %1 runs on").arg(pid)));
        }
        QCOMPARE(mergeFolders(), QStringList());
        QCOMPARE(outputFilms(), QStringList());
        const auto stored = storedFile(host().historyFile(id));
        QVERIFY(stored.has_value());
        QCOMPARE(videotest::texts((*stored)["videoPaths"]), clips);
        // Destroying the host must not start or leave another ffmpeg. cleanup() then finds a null
        // pointer and does nothing.
        m_host.reset();
        QVERIFY(testing::childProcesses(QStringLiteral("ffmpeg")).isEmpty());
    }

    void recordOfAnotherModuleIsLeftAlone()
    {
        const QString id = TaskHistoryStore::newId(TaskModule::lipsync);
        // The record holds the same videoPaths key that a merge record has, so only the module it
        // names can keep the screen from listing these clips.
        writeRecord(host(), id, "lipsync", Json{{"videoPaths", Json::array({"/x/a.mp4", "/x/b.mp4"})}});
        const QByteArray before = testing::readFile(host().historyFile(id));
        auto* screen = host().openAt<MergeScreen>(QStringLiteral("/merge"), id);
        QTRY_VERIFY(!screen->isRestoring());
        QVERIFY(screen->videoPaths().isEmpty());
        // The screen takes a new id of its own; keeping the requested one would make its next save
        // overwrite the other module's record.
        QVERIFY(screen->draftId() != id);
        QVERIFY(screen->draftId().startsWith(TaskModuleX::idPrefix(TaskModule::videoMerge) + QLatin1Char('-')));
        // The screen's own saves go under its new id.
        QVERIFY(videotest::pickLocalFile(host(), screen->addButton(), clip(QStringLiteral("a.mp4"))));
        const QString own = host().historyFile(screen->draftId());
        QTRY_VERIFY(QFile::exists(own));
        // Closing saves as well, so the comparison comes after it and covers both the autosave and
        // the save at close.
        host().close();
        QCOMPARE(testing::readFile(host().historyFile(id)), before);
    }

    void restoreDropsEmptyPathsAndCloseWithoutClipsWritesNothing()
    {
        const QString id = TaskHistoryStore::newId(TaskModule::videoMerge);
        writeRecord(host(), id, "videoMerge", Json{{"videoPaths", Json::array({"", "/x/a.mp4", "/x/b.mp4"})}});
        auto* screen = host().openAt<MergeScreen>(QStringLiteral("/merge"), id);
        QTRY_VERIFY(!screen->isRestoring());
        // Only the empty entry is dropped; the other two stay in order although no such files
        // exist.
        QCOMPARE(screen->videoPaths(), QStringList({"/x/a.mp4", "/x/b.mp4"}));
        auto* fresh = host().openAt<MergeScreen>(QStringLiteral("/merge"));
        // Asked for while the screen is open, as the id cannot be read from it after the close.
        const QString file = host().historyFile(fresh->draftId());
        host().close();
        // Leaves time for a write that the close might have started, so that a missing file really
        // means that nothing was saved.
        QTest::qWait(200);
        testing::settleBackgroundWork();
        QVERIFY(!QFile::exists(file));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestMergeScreen)
#include "test_merge_screen.moc"
