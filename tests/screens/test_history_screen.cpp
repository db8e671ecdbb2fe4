// The history screen driven as a user would, inside the signed-in app against the fake
// cloud and the fake clock: listing, search, filters, paging, pin, duplicate, delete,
// open and the new UGC task, with the records and files they leave on disk.

#include "features/history/history_card.h"
#include "features/history/history_screen.h"
#include "features/history/history_thumb.h"
#include "history_fixtures.h"
#include "signed_in_app.h"
#include "models/ugc_langs.h"
#include "theme/material_icons.h"
#include "support/background_work.h"
#include "support/read_only_folder.h"
#include "support/test_files.h"
#include "../ui/ui_helpers.h"
#include "widgets/elided_label.h"
#include "widgets/icon_button.h"
#include "widgets/notice_overlay.h"
#include "widgets/overlay_dialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <functional>

using testing::historyRecord;
using testing::localMs;
using testing::storeRecord;

namespace {

// The account that the tests store records under and read them back from. The screen finds those
// records only because the signed-in app works under the same email.
const std::optional<QString> kEmail = QStringLiteral("a@b.c");
// Shown when there are no records at all. kNoMatch is its counterpart for records that exist but
// that the search or the chips have left out.
const QString kEmpty = QStringLiteral("暂无历史。各模块生成任务完成后会自动保存到这里。");
const QString kNoMatch = QStringLiteral("没有符合条件的记录，试试调整搜索或筛选。");

// Noon of 15 March 2024, local time: "now" of every test.
const qint64 kNow = localMs(2024, 3, 15, 12, 0);

// Keeps the order of the cards, so comparing the result checks the sorting as well as which
// records are shown.
QStringList titles(const QList<HistoryCard*>& cards)
{
    QStringList out;
    for (const HistoryCard* card : cards) {
        out << card->titleText();
    }
    return out;
}

// Stands in for the app's clock and runs a step once, at its next read on the UI thread. The
// screen reads the clock as it hands a filter pass to the pool, so the step runs while that
// pass is under way.
class ClockReadHook : public Clock {
public:
    // Installing happens in the body, after the members are set up, since a clock read may arrive
    // as soon as this object is the installed clock. The inner clock has to outlive the hook,
    // because the destructor puts it back.
    explicit ClockReadHook(Clock& inner) : m_inner(inner) { Clock::install(this); }
    ~ClockReadHook() override { Clock::install(&m_inner); }
    Q_DISABLE_COPY(ClockReadHook)

    void onNextRead(std::function<void()> step) { m_step = std::move(step); }
    // Looks only at whether a step is still waiting, so it is also true before onNextRead has been
    // called. Set a step first, then wait for this.
    bool stepRan() const { return !m_step; }

    // Runs a waiting step before the time is read, so the caller gets the time only after the step
    // has done its work.
    qint64 nowMs() const override
    {
        // A read from a pool thread leaves the step waiting: the steps touch widgets, which belong
        // to the UI thread.
        if (m_step && QThread::currentThread() == qApp->thread()) {
            // The step is taken out of m_step before it runs. A step that types or clicks a chip
            // starts another filter pass, which reads the clock again; with m_step already empty,
            // that inner read does not run the step a second time.
            std::exchange(m_step, {})();
        }
        return m_inner.nowMs();
    }
    // Waits stay with the inner clock, so the hook changes nothing about timing beyond the one
    // step.
    QCoro::Task<> delay(qint64 ms) override { return m_inner.delay(ms); }

private:
    Clock& m_inner;
    // Mutable because nowMs() is const and still has to use up the step.
    mutable std::function<void()> m_step;
};

}  // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around each one and around
// each row of its _data slot. Each run therefore has its own app, and tests share no state but the
// constants above.
class TestHistoryScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::SignedInApp> m_app;

    // Looked up at each call and null while another page is shown, which tests use to wait until
    // the screen has gone.
    HistoryScreen* screen() const { return m_app->page<HistoryScreen>(); }
    // Ask again after anything that lists or filters, rather than keeping card pointers: the set
    // of shown cards changes with it.
    QList<HistoryCard*> cards() const { return screen()->shownCards(); }
    QString status() const { return screen()->statusLabel()->text(); }

    // Opens "/history" and waits for its first listing.
    void open()
    {
        // Records meant for the first listing have to be stored before this call. The wait below
        // tests screen() first, since the page may not exist yet when start() returns.
        m_app->start(QStringLiteral("/history"));
        QTRY_VERIFY(screen() && !screen()->isLoading());
    }

    // Record i is i minutes older than kNow and titled i + 1, so with the newest first the titles
    // run 1, 2, 3 and so on. With 17 records, the third page holds only number 17.
    void storeNumbered(int count)
    {
        for (int i = 0; i < count; ++i) {
            // The tail of the id repeats after ten records (i = 12 ends in 000002), but the time
            // in the middle differs for each i, so the ids stay distinct and no record overwrites
            // another.
            storeRecord(historyRecord(QStringLiteral("txt2img-%1-00000%2").arg(kNow - i * 60000).arg(i % 10),
                                      TaskModule::txt2img, kNow - i * 60000, QStringLiteral("任务 %1").arg(i + 1)),
                        kEmail);
        }
    }

    // Gives null when the screen has no button with this text, so a test can also check that a
    // button is absent.
    QAbstractButton* button(const QString& text) const { return m_app->button(screen(), text); }

    // Whether the shown positions are those of the shown records under the search text (the
    // chips stay at "全部" where this is asked).
    bool passingAgreesWithRecords() const
    {
        // Works out the positions again, directly and without the pool, from the records the
        // screen holds now. Positions worked out for an older list of records would differ after a
        // reorder, such as the one a pin causes.
        HistoryFilter filter;
        filter.search = screen()->searchField()->text();
        return screen()->passing() == filter.passing(screen()->records(), kNow);
    }
    // Null when no dialog is open, so waiting for !dialog() waits for it to be gone.
    OverlayDialog* dialog() const { return m_app->dialog(); }
    QString notice() const
    {
        // With no notice on show the result is an empty string, which lets a test poll for a
        // prefix before the notice appears.
        const NoticeOverlay* n = NoticeOverlay::current(m_app->root());
        return n ? n->text() : QString();
    }

private Q_SLOTS:
    void init() { m_app = std::make_unique<testing::SignedInApp>(kNow); }
    void cleanup() { m_app.reset(); }

    void noRecords()
    {
        open();
        // An empty list still counts one page but stands on page 0, so both the status line and
        // the pager read 0 of 1.
        QCOMPARE(status(), QStringLiteral("共 0 条（全部 0）· 第 0/1 页"));
        QVERIFY(uitest::hasText(m_app->root(), kEmpty));
        QVERIFY(!button(QStringLiteral("上一页"))->isEnabled());
        QVERIFY(!button(QStringLiteral("下一页"))->isEnabled());
        QVERIFY(uitest::hasText(m_app->root(), QStringLiteral("0 / 1")));
        QVERIFY(uitest::hasText(m_app->root(), QStringLiteral("每页 8 条")));
        QVERIFY(cards().isEmpty());
    }

    void pagesOfEight()
    {
        // 17 records make pages of 8, 8 and 1, which gives a first, a middle and a short last
        // page.
        storeNumbered(17);
        open();
        QCOMPARE(status(), QStringLiteral("共 17 条（全部 17）· 第 1/3 页"));
        QCOMPARE(cards().size(), 8);
        QCOMPARE(cards().first()->titleText(), QStringLiteral("任务 1"));
        QVERIFY(!button(QStringLiteral("上一页"))->isEnabled());
        uitest::click(button(QStringLiteral("下一页")));
        // Compared without waiting: turning a page shows its cards by the time the click returns.
        // A changed filter goes through the pool instead, which is why later checks use the
        // waiting macros.
        QCOMPARE(cards().first()->titleText(), QStringLiteral("任务 9"));
        uitest::click(button(QStringLiteral("下一页")));
        QCOMPARE(titles(cards()), QStringList{QStringLiteral("任务 17")});
        QCOMPARE(status(), QStringLiteral("共 17 条（全部 17）· 第 3/3 页"));
        QVERIFY(uitest::hasText(m_app->root(), QStringLiteral("3 / 3")));
        QVERIFY(!button(QStringLiteral("下一页"))->isEnabled());
        QVERIFY(button(QStringLiteral("上一页"))->isEnabled());

        // A filter chip returns to the first page.
        uitest::click(button(QStringLiteral("文生图")));
        // The page number goes back at once, while the cards follow when the filter pass lands.
        // All 17 records are of this module, so the chip changes the page and not the count.
        QCOMPARE(screen()->shownPage(), 0);
        QTRY_COMPARE(cards().size(), 8);
        QCOMPARE(cards().first()->titleText(), QStringLiteral("任务 1"));

        // So does typing in the search field.
        uitest::click(button(QStringLiteral("下一页")));
        uitest::click(button(QStringLiteral("下一页")));
        QCOMPARE(screen()->shownPage(), 2);
        // Every title contains this text, so the total stays 17 and only the return to the first
        // page can be seen.
        uitest::typeText(screen()->searchField(), QStringLiteral("任务"));
        QTRY_COMPARE(screen()->shownPage(), 0);
        QCOMPARE(status(), QStringLiteral("共 17 条（全部 17）· 第 1/3 页"));
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        // Titles are what the rows compare. This record's title does not contain the query, so the
        // match has to come from something other than the title.
        QTest::newRow("label of the reference video module") << "seedance" << QStringList{"参考视频"};
        QTest::newRow("case-blind, blanks around") << "  SEEDANCE  " << QStringList{"参考视频"};
        QTest::newRow("part of an id") << "7f3a9c" << QStringList{"窗台的猫"};
        QTest::newRow("prompt") << "橘猫" << QStringList{"窗台的猫"};
        QTest::newRow("product name") << "防晒" << QStringList{"夏季口播"};
        // The title "口型" lacks the first character of the query, so the title alone cannot give
        // this match; the module's label does.
        QTest::newRow("module label") << "对口型" << QStringList{"口型"};
        // No stored field holds this text. It is made from the two entries in the "results" array
        // of the first record.
        QTest::newRow("summary") << "已生成 2 张" << QStringList{"窗台的猫"};
        QTest::newRow("status line") << "生成失败" << QStringList{"口型"};
        QTest::newRow("nothing") << "没有这个" << QStringList{};
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        // The same four records are stored for each row, each one second older than the one
        // before, and a query is expected to find one of them or none.
        storeRecord(
            historyRecord("txt2img-1710000000000-7f3a9c", TaskModule::txt2img, kNow - 1000, "窗台的猫",
                          Json{{"prompt", "一只橘猫"}, {"results", Json::array({Json::object(), Json::object()})}}),
            kEmail);
        storeRecord(historyRecord("img2video-seedance-1710000000000-000001", TaskModule::img2videoSeedance, kNow - 2000,
                                  "参考视频"),
                    kEmail);
        TaskHistoryItem lipsync =
            historyRecord("lipsync-1710000000000-000002", TaskModule::lipsync, kNow - 3000, "口型");
        // Built again with the same id, module, times and title, but with a failure text of its
        // own in place of what historyRecord gave it.
        lipsync =
            TaskHistoryItem(lipsync.id(), lipsync.module(), lipsync.createdAt(), lipsync.updatedAt(), lipsync.title(),
                            QStringLiteral("生成失败：余额不足"), std::nullopt, 0, Json::object());
        storeRecord(lipsync, kEmail);
        // A draft goes through fromUgc to become a history record. The product name is not part of
        // its title, so the search for it has to reach into the draft's data.
        UgcDraft draft;
        draft.id = QStringLiteral("ugc-1710000000000-000003");
        draft.updatedAt = kNow - 4000;
        draft.title = QStringLiteral("夏季口播");
        draft.productName = QStringLiteral("防晒喷雾");
        storeRecord(TaskHistoryItem::fromUgc(draft), kEmail);
        open();
        QCOMPARE(cards().size(), 4);
        uitest::typeText(screen()->searchField(), query);
        // Waits, because typing only starts a filter pass and the old cards stay until its result
        // is in. For the row that finds nothing, this waits until no card is left.
        QTRY_COMPARE(titles(cards()), found);
        if (found.isEmpty()) {
            QVERIFY(uitest::hasText(m_app->root(), kNoMatch));
            // The count in brackets is of all records and stays 4 while none pass.
            QCOMPARE(status(), QStringLiteral("共 0 条（全部 4）· 第 0/1 页"));
        }
        // The clear button empties the field and shows every record again.
        uitest::click(button(QStringLiteral("清空")));
        // The text is gone as soon as the click returns; the cards come back after another pass.
        // With the field empty, the clear button is gone too.
        QCOMPARE(screen()->searchField()->text(), QString());
        QTRY_COMPARE(cards().size(), 4);
        QVERIFY(!button(QStringLiteral("清空")));
    }

    void timeFilter_data()
    {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QStringList>("found");
        // The expected lists run from newest to oldest. The record with no saved time sorts last
        // and passes only under this chip.
        QTest::newRow("all") << "全部" << QStringList{"今天早上", "昨天深夜", "七天前", "三十天前", "未保存时间"};
        QTest::newRow("today") << "今天" << QStringList{"今天早上"};
        QTest::newRow("7 days") << "近 7 天" << QStringList{"今天早上", "昨天深夜", "七天前"};
        QTest::newRow("30 days") << "近 30 天" << QStringList{"今天早上", "昨天深夜", "七天前", "三十天前"};
    }
    void timeFilter()
    {
        QFETCH(QString, chip);
        QFETCH(QStringList, found);
        // Milliseconds in a day, as a 64-bit number: the 30 * day below is 2592000000, which is
        // more than a 32-bit int holds.
        const qint64 day = 24LL * 3600 * 1000;
        storeRecord(historyRecord("txt2img-1-000001", TaskModule::txt2img, localMs(2024, 3, 15, 8, 0), "今天早上"),
                    kEmail);
        // Only 12 hours and 10 minutes before "now", yet not found under "今天": that chip goes by
        // the calendar day, not by the last 24 hours.
        storeRecord(historyRecord("txt2img-2-000002", TaskModule::txt2img, localMs(2024, 3, 14, 23, 50), "昨天深夜"),
                    kEmail);
        // 7 days and 23 hours ago: still less than 8 whole days.
        storeRecord(historyRecord("txt2img-3-000003", TaskModule::txt2img, kNow - 8 * day + 3600000, "七天前"), kEmail);
        // 30 days and one hour ago, which is 30 whole days, so the 30-day chip still lets it
        // through, just as the 7-day chip does for 7 days and 23 hours.
        storeRecord(historyRecord("txt2img-4-000004", TaskModule::txt2img, kNow - 30 * day - 3600000, "三十天前"),
                    kEmail);
        // An update time of 0 stands for no time saved.
        storeRecord(historyRecord("txt2img-5-000005", TaskModule::txt2img, 0, "未保存时间"), kEmail);
        open();
        uitest::click(button(chip));
        QTRY_COMPARE(titles(cards()), found);
        // "重置" brings every record back and selects "全部" again.
        uitest::click(button(QStringLiteral("重置")));
        QTRY_COMPARE(cards().size(), 5);
    }

    void pinnedStayOnTopAndAreCounted()
    {
        // The newest record is the one without a pin. By time alone it would come first, so the
        // expected order shows that pins go before time. The last argument of the other two is
        // their pin time.
        storeRecord(historyRecord("txt2img-1-000001", TaskModule::txt2img, kNow - 1000, "新的文生图"), kEmail);
        storeRecord(
            historyRecord("lipsync-2-000002", TaskModule::lipsync, kNow - 5000, "旧的口型", Json::object(), kNow),
            kEmail);
        storeRecord(historyRecord("txt2img-3-000003", TaskModule::txt2img, kNow - 9000, "置顶文生图", Json::object(),
                                  kNow - 100),
                    kEmail);
        open();
        QCOMPARE(titles(cards()), (QStringList{"旧的口型", "置顶文生图", "新的文生图"}));
        QCOMPARE(status(), QStringLiteral("共 3 条（全部 3）· 第 1/1 页 · 置顶 2"));
        // Takes out one of the two pinned records, so the passing count and the pinned count below
        // come from different sets.
        uitest::click(button(QStringLiteral("文生图")));
        QTRY_COMPARE(titles(cards()), (QStringList{"置顶文生图", "新的文生图"}));
        // The pinned count is of all records, not of the passing ones.
        QCOMPARE(status(), QStringLiteral("共 2 条（全部 3）· 第 1/1 页 · 置顶 2"));
        QCOMPARE(cards().first()->pinButton()->toolTip(), QStringLiteral("取消置顶"));
        QCOMPARE(cards().last()->pinButton()->toolTip(), QStringLiteral("置顶"));
        QVERIFY(cards().first()->style().border != cards().last()->style().border);
    }

    void pinAndUnpin()
    {
        storeRecord(historyRecord("txt2img-1-000001", TaskModule::txt2img, kNow - 1000, "较新"), kEmail);
        storeRecord(historyRecord("txt2img-2-000002", TaskModule::txt2img, kNow - 5000, "较旧"), kEmail);
        open();
        QCOMPARE(titles(cards()), (QStringList{"较新", "较旧"}));
        uitest::click(cards().last()->pinButton());
        QTRY_COMPARE(titles(cards()), (QStringList{"较旧", "较新"}));
        // Read back from the store, so this checks the saved record and not just the order on
        // screen.
        const auto stored = testing::await(TaskHistoryStore().load("txt2img-2-000002", kEmail));
        QCOMPARE(stored->pinnedAt(), kNow);
        // Pinning leaves the update time alone. That is what lets the record drop back to its old
        // place when the pin is removed below.
        QCOMPARE(stored->updatedAt(), kNow - 5000);
        QCOMPARE(status(), QStringLiteral("共 2 条（全部 2）· 第 1/1 页 · 置顶 1"));
        uitest::click(cards().first()->pinButton());
        QTRY_COMPARE(titles(cards()), (QStringList{"较新", "较旧"}));
        // A pin time of 0 means not pinned.
        QCOMPARE(testing::await(TaskHistoryStore().load("txt2img-2-000002", kEmail))->pinnedAt(), 0);
    }

    void duplicateCopiesTheMedia()
    {
        // The same picture is named twice in the payload, at the top and in the first result, to
        // see how the copy treats two mentions of one file.
        const QString image = testing::writeImage(m_app->home().path("pictures/cat.png"));
        storeRecord(historyRecord("txt2img-1-000001", TaskModule::txt2img, kNow - 1000, "窗台的猫",
                                  Json{{"localPath", image.toStdString()},
                                       {"results", Json::array({Json{{"localPath", image.toStdString()}}})}}),
                    kEmail);
        open();
        // The picture loads after the card is shown, so it needs a wait.
        QTRY_VERIFY(cards().first()->thumb()->hasPicture());
        uitest::click(cards().first()->duplicateButton());
        // While it runs: the progress dialog, and the buttons that change records are off.
        QVERIFY(uitest::hasText(m_app->root(), QStringLiteral("正在复制任务与本地资源…")));
        // These checks do not wait: the busy state has to be in place by the time the click
        // returns, or a second click could start another change.
        QVERIFY(screen()->isBusy());
        QVERIFY(!cards().first()->duplicateButton()->isEnabled());
        QVERIFY(!cards().first()->pinButton()->isEnabled());
        QVERIFY(!cards().first()->deleteButton()->isEnabled());
        // Opening changes no record, so it stays available during the copy.
        QVERIFY(cards().first()->openButton()->isEnabled());
        // Neither Escape nor a click outside closes the progress dialog.
        QTest::keyClick(dialog(), Qt::Key_Escape);
        QVERIFY(dialog() && dialog()->isVisible());
        QTRY_COMPARE(cards().size(), 2);
        QTRY_VERIFY(!dialog());
        QVERIFY(!screen()->isBusy());
        QCOMPARE(titles(cards()), (QStringList{"窗台的猫 副本", "窗台的猫"}));
        // A copy of the record itself, so the checks below do not depend on the card staying
        // alive.
        const TaskHistoryItem copy = *cards().first()->entry().record;
        const QString copied = json::textOr(copy.payload(), "localPath");
        QVERIFY(copied != image);
        QVERIFY(QFileInfo::exists(copied));
        // Both mentions lead to the same new file: the picture is copied once and each path to it
        // is rewritten.
        QCOMPARE(json::textOr(copy.payload()["results"][0], "localPath"), copied);
        QVERIFY(cards().first()->duplicateButton()->isEnabled());
    }

    // The progress dialog of a duplication is deleted, not closed, once the copy is made and
    // listed: the keyboard still goes back to where it was before the click, the search field.
    void duplicationGivesTheKeyboardBack()
    {
        storeRecord(historyRecord("txt2img-1-000001", TaskModule::txt2img, kNow - 1000, "窗台的猫"), kEmail);
        open();
        QWidget* window = m_app->root()->window();
        window->activateWindow();
        // QApplication::focusWidget() gives a widget only for an active window, so the focus
        // checks below would mean nothing without this wait.
        QVERIFY(QTest::qWaitForWindowActive(window));
        screen()->searchField()->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), screen()->searchField());
        QWidget* duplicate = cards().first()->duplicateButton();
        // An icon button takes no keyboard from a click: the search field keeps it.
        QTest::mousePress(duplicate, Qt::LeftButton, Qt::NoModifier, duplicate->rect().center());
        QCOMPARE(QApplication::focusWidget(), screen()->searchField());
        // Press and release are sent apart so that the focus can be checked between them, before
        // the release starts the duplication and its dialog takes the keyboard.
        QTest::mouseRelease(duplicate, Qt::LeftButton, Qt::NoModifier, duplicate->rect().center());
        QVERIFY(uitest::hasText(m_app->root(), QStringLiteral("正在复制任务与本地资源…")));
        // The keyboard has to move into the dialog first; otherwise finding it on the search field
        // later would prove nothing about giving it back.
        QVERIFY(dialog() && dialog()->isAncestorOf(QApplication::focusWidget()));
        QTRY_COMPARE(cards().size(), 2);
        QTRY_VERIFY(!dialog());
        QTRY_COMPARE(QApplication::focusWidget(), screen()->searchField());
        m_app->screenshot(QStringLiteral("history-after-duplicate"));
    }

    void duplicateFailureShowsTheWholeDescription_data()
    {
        QTest::addColumn<bool>("withPicture");
        QTest::newRow("no media") << false;
        // Its copy is removed again when the record cannot be saved.
        QTest::newRow("a picture") << true;
    }
    void duplicateFailureShowsTheWholeDescription()
    {
        QFETCH(bool, withPicture);
        Json payload = Json::object();
        // Without a picture the payload stays an empty object, and saving the record is then the
        // only step that can fail.
        if (withPicture) {
            payload["localPath"] = testing::writeImage(m_app->home().path("pictures/cat.png")).toStdString();
        }
        storeRecord(historyRecord("txt2img-1-000001", TaskModule::txt2img, kNow - 1000, "窗台的猫", payload), kEmail);
        open();
        // The history folder turns into a file: the copy cannot be saved.
        const QString dir = TaskHistoryStore::historyDir(kEmail);
        // Done after open(), so the card is already on screen to be clicked. A plain file at the
        // folder's path then blocks any write below it.
        QVERIFY(QDir(dir).removeRecursively());
        testing::writeFile(dir, "not a folder");
        uitest::click(cards().first()->duplicateButton());
        QTRY_VERIFY(uitest::hasText(m_app->root(), QStringLiteral("复制失败")));
        auto* content = m_app->root()->findChild<QLabel*>(QStringLiteral("cvAlertContent"));
        QVERIFY(content);
        // The path in the message tells the user which place could not be written. On failure the
        // whole text is printed.
        QVERIFY2(content->text().contains(dir), qPrintable(content->text()));
        // The alert's title already says this, so the description must not start with it again.
        QVERIFY(!content->text().startsWith(QStringLiteral("复制失败")));
        uitest::click(button(QStringLiteral("好的")));
        QTRY_VERIFY(!dialog());
        QTRY_VERIFY(!screen()->isBusy());
        QCOMPARE(titles(cards()), QStringList{"窗台的猫"});
        QVERIFY(cards().first()->duplicateButton()->isEnabled());
        // In the row with a picture, a copy left behind by the failed duplication would show up
        // here.
        QVERIFY(QDir(m_app->home().path("Documents/Corvanta/images")).isEmpty());
    }

    void deleteAsksFirst()
    {
        // Nine records leave the ninth alone on the second page, so deleting it also empties that
        // page.
        storeNumbered(9);
        open();
        uitest::click(button(QStringLiteral("下一页")));
        QCOMPARE(titles(cards()), QStringList{"任务 9"});
        uitest::click(cards().first()->deleteButton());
        QTRY_VERIFY(uitest::hasText(m_app->root(), QStringLiteral("确定删除「任务 9」？本地媒体文件不会自动删除。")));
        QVERIFY(uitest::hasText(m_app->root(), QStringLiteral("删除历史")));
        uitest::click(button(QStringLiteral("取消")));
        QTRY_VERIFY(!dialog());
        QCOMPARE(titles(cards()), QStringList{"任务 9"});
        uitest::click(cards().first()->deleteButton());
        QTRY_VERIFY(dialog());
        // The second way of backing out. Like the cancel button, it has to leave the record in
        // place.
        dialog()->dismiss();
        QTRY_VERIFY(!dialog());
        QCOMPARE(screen()->records().size(), 8 + 1);

        // Taken before the deletion, since afterwards the first card belongs to another record.
        const QString id = cards().first()->entry().id();
        uitest::click(cards().first()->deleteButton());
        QTRY_VERIFY(dialog());
        // Sought inside the dialog, so the click goes to the confirming button and not to anything
        // on the cards behind it.
        uitest::click(uitest::button(dialog(), QStringLiteral("删除")));
        // Deleting the last record of the last page lists again from the first page.
        // The records are in before their page is filtered and shown.
        QTRY_VERIFY(screen()->records().size() == 8 && !screen()->isLoading());
        QCOMPARE(screen()->shownPage(), 0);
        QCOMPARE(cards().first()->titleText(), QStringLiteral("任务 1"));
        // A record is one file, named by its id. Its absence shows that the deletion reached the
        // disk and not only the list.
        QVERIFY(!QFileInfo::exists(QDir(TaskHistoryStore::historyDir(kEmail)).filePath(id + ".json")));
    }

    // A record whose file cannot be deleted (its folder refuses deletions) stays listed, and the
    // screen says why, naming the file; the record is still on disk.
    void failedDeleteSaysSo()
    {
        storeNumbered(2);
        open();
        const QString id = cards().first()->entry().id();
        const QString file = QDir(TaskHistoryStore::historyDir(kEmail)).filePath(id + ".json");
        {
            testing::ReadOnlyFolder readOnly(TaskHistoryStore::historyDir(kEmail));
            // Confirmed before it is relied on: in a folder that still let files go, the deletion
            // would succeed and the test would check nothing.
            QVERIFY(readOnly.refuses());
            uitest::click(cards().first()->deleteButton());
            QTRY_VERIFY(dialog());
            uitest::click(uitest::button(dialog(), QStringLiteral("删除")));
            QTRY_VERIFY(notice().startsWith(QStringLiteral("删除失败：")));
            QVERIFY2(notice().contains(file), qPrintable(notice()));
            QTRY_VERIFY(!dialog());
            m_app->screenshot(QStringLiteral("history-delete-failed"));
        }
        // Checked outside the block, once the object that holds the folder read-only has been
        // destroyed.
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(titles(cards()), (QStringList{"任务 1", "任务 2"}));
        QCOMPARE(screen()->records().size(), 2);
    }

    void openGoesToTheModule_data()
    {
        // The module travels as an int and is cast back to TaskModule in the test.
        QTest::addColumn<int>("module");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("openText");
        QTest::addColumn<bool>("tapCard");
        QTest::addColumn<QString>("location");
        QTest::newRow("text-to-image") << int(TaskModule::txt2img) << "txt2img-1-00000a"
                                       << "打开" << false << "/txt2img?draft=txt2img-1-00000a";
        QTest::newRow("seedance, card tapped")
            << int(TaskModule::img2videoSeedance) << "img2video-seedance-1-00000b"
            << "打开" << true << "/img2video-seedance?draft=img2video-seedance-1-00000b";
        QTest::newRow("merge") << int(TaskModule::videoMerge) << "merge-1-00000c"
                               << "打开" << false << "/merge?draft=merge-1-00000c";
        // The one module here whose button says "编辑"; the route and the draft parameter follow the
        // same pattern as the others.
        QTest::newRow("ugc is edited") << int(TaskModule::ugc) << "ugc-1-00000d"
                                       << "编辑" << false << "/ugc?draft=ugc-1-00000d";
        // The blank becomes %20 and the & becomes %26. Left as it is, the & would end the draft
        // value and cut the id short at "txt2img-1 a".
        QTest::newRow("id encoded") << int(TaskModule::txt2img) << "txt2img-1 a&b"
                                    << "打开" << false << "/txt2img?draft=txt2img-1%20a%26b";
    }
    void openGoesToTheModule()
    {
        QFETCH(int, module);
        QFETCH(QString, id);
        QFETCH(QString, openText);
        QFETCH(bool, tapCard);
        QFETCH(QString, location);
        storeRecord(historyRecord(id, TaskModule(module), kNow - 1000, "要打开的任务"), kEmail);
        open();
        HistoryCard* card = cards().first();
        QCOMPARE(card->openButton()->text(), openText);
        if (tapCard) {
            // Lands on the card itself, left of its middle, to show that the card opens its record
            // without the button. The point is taken from the box because the widget also covers
            // the shadow around it.
            QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, card->boxRect().center() + QPoint(-120, 0));
        } else {
            uitest::click(card->openButton());
        }
        QTRY_COMPARE(m_app->location(), location);
    }

    void newUgcTask()
    {
        open();
        uitest::click(button(QStringLiteral("新建UGC")));
        QTRY_VERIFY(m_app->location().startsWith(QStringLiteral("/ugc?draft=ugc-")));
        // The id is made when the button is clicked, so the test can learn it only from the
        // location the app went to.
        const QString id = m_app->location().mid(QStringLiteral("/ugc?draft=").size());
        const auto draft = testing::await(TaskHistoryStore().loadUgc(id, kEmail));
        // Checked before it is read below: loadUgc may come back with no draft.
        QVERIFY(draft);
        QCOMPARE(draft->title, QStringLiteral("新任务"));
        QCOMPARE(draft->createdAt, kNow);
        QCOMPARE(draft->updatedAt, kNow);
        QVERIFY(draft->steps.isEmpty());
        QCOMPARE(draft->scriptLang, QStringLiteral("en"));
    }

    // The cards' boxes stand 10 apart (their shadows reach into the gaps).
    void changeDuringAListingsFilterPass_data()
    {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // An empty chip tells the test to type, and an empty text tells it to use the chip. "口型任务"
        // contains "任务" but not "任务 2", so each row expects one card.
        QTest::newRow("typing") << QString() << QStringLiteral("任务 2") << QStringList{"任务 2"};
        QTest::newRow("chip") << QStringLiteral("对口型") << QString() << QStringList{"口型任务"};
    }

    // Typing or a chip while a listing's filter pass runs: the list shown after is filtered
    // by the new choice, not by the one the pass started with.
    void changeDuringAListingsFilterPass()
    {
        QFETCH(QString, chip);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        // Seven and one make a full page of eight. The lip-sync record is an hour old and the
        // oldest numbered one six minutes, so index 6 is "任务 7" and index 7 is "口型任务".
        storeNumbered(7);
        storeRecord(historyRecord("lipsync-1-000001", TaskModule::lipsync, kNow - 3600000, "口型任务"), kEmail);
        open();
        QCOMPARE(cards().size(), 8);
        // Pinning lists again; the step runs as that listing's filter pass starts.
        uitest::click(cards().at(6)->pinButton());
        // Installed after the click, so clock reads made during the click itself do not use up the
        // step. It lives until the end of the test, and so do the locals that the step refers to.
        ClockReadHook hook(m_app->clock());
        hook.onNextRead([&] {
            if (chip.isEmpty()) {
                screen()->searchField()->setText(text);
            } else {
                button(chip)->click();
            }
        });
        // Makes sure the change really came from within the listing before its result is judged.
        QTRY_VERIFY(hook.stepRan());
        QTRY_COMPARE(titles(cards()), expected);
        // The first match could still be overwritten by a pass that lands late with the old
        // choice. Once the background work is done, the same list has to be there.
        testing::settleBackgroundWork();
        QCOMPARE(titles(cards()), expected);
        QVERIFY(!screen()->isLoading());
        // The total of 8 and the one pin show that the listing itself was taken in, although its
        // own filter choice was out of date.
        QCOMPARE(status(), QStringLiteral("共 1 条（全部 8）· 第 1/1 页 · 置顶 1"));
    }

    // A filter pass started before a listing lands while that listing runs: the screen stays
    // loading and shows only the listing's result, whose records and passing positions agree.
    void passFromBeforeAListingLeavesItLoading()
    {
        storeNumbered(8);
        open();
        QStringList firstShown;
        // Notes which record leads each time the screen shows a result. After the pin that is "任务
        // 8", so an entry of "任务 1" would mean that the old records were shown again.
        connect(screen(), &HistoryScreen::shown, this, [&] { firstShown << screen()->records().first().title; });
        int disagreements = 0;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            // While loading, records and positions may belong to different listings, so only a
            // screen that says it is done is checked.
            if (!screen()->isLoading() && !passingAgreesWithRecords()) {
                ++disagreements;
            }
        });
        // An interval of 0 fires on each turn of the event loop, so even a short-lived mismatch
        // between two results has a chance to be seen.
        watch.start(0);
        // The pin is written and its listing is due before the pass of the typed text is done;
        // the event loop hands them back in that order.
        uitest::click(cards().at(7)->pinButton());
        // Blocks the UI thread without running its event loop, so the finished pool work stays
        // queued and the screen does not yet know of it when the text is set.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        screen()->searchField()->setText(QStringLiteral("任务 2"));
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));

        QTRY_COMPARE(titles(cards()), (QStringList{"任务 2"}));
        testing::settleBackgroundWork();
        // Exactly one showing, with the pinned record in the lead: the pass that started before
        // the listing was dropped and not shown.
        QCOMPARE(firstShown, (QStringList{"任务 8"}));
        QCOMPARE(disagreements, 0);
        QCOMPARE(status(), QStringLiteral("共 1 条（全部 8）· 第 1/1 页 · 置顶 1"));
    }

    void cardsStandTenApart()
    {
        storeNumbered(3);
        open();
        QTRY_COMPARE(cards().size(), 3);
        // boxRect() is in the card's own coordinates. Moving it by the card's position gives boxes
        // that can be compared with each other.
        const auto box = [](const HistoryCard* card) { return card->boxRect().translated(card->pos()); };
        // Waits for the layout to give the cards a real size; before that the gaps mean nothing.
        QTRY_VERIFY(box(cards()[0]).height() > 20);
        for (int i = 1; i < 3; ++i) {
            // QRect::bottom() is the last row inside the box, hence the extra 1. A box with top 0
            // and height 50 has its bottom at 49; if the next one starts at 60, then 60 - 49 - 1 =
            // 10.
            QCOMPARE(box(cards()[i]).top() - box(cards()[i - 1]).bottom() - 1, 10);
            QCOMPARE(box(cards()[i]).left(), box(cards()[0]).left());
        }
        m_app->screenshot(QStringLiteral("history-cards-spacing"));
    }

    void cardShowsItsRecord()
    {
        const QString image = testing::writeImage(m_app->home().path("pictures/model.png"));
        // The result names an .mp4, while the field for the video holds a .png. The thumbnail has
        // to pass over the first and take the second, so it goes by the file and not by the name
        // of the field.
        storeRecord(historyRecord("lipsync-1-000001", TaskModule::lipsync, localMs(2024, 3, 5, 9, 7), "口播视频",
                                  Json{{"resultLocalPath", image.toStdString() + ".mp4"},
                                       {"videoLocalPath", image.toStdString()}}),
                    kEmail);
        const QString video = m_app->home().path("videos/clip.mp4");
        testing::writeFile(video, "not really a film");
        storeRecord(historyRecord("merge-1-000002", TaskModule::videoMerge, localMs(2024, 3, 4, 18, 30), "合成片",
                                  Json{{"resultLocalPath", video.toStdString()},
                                       {"videoPaths", Json::array({video.toStdString()})}}),
                    kEmail);
        UgcDraft draft;
        draft.id = QStringLiteral("ugc-1-000003");
        draft.updatedAt = 0;
        draft.scriptLang = QStringLiteral("ja");
        draft.steps.append(UgcDraftStep{});
        storeRecord(TaskHistoryItem::fromUgc(draft), kEmail);
        open();
        QCOMPARE(cards().size(), 3);
        // The cards stand by update time: 5 March, 4 March, then the draft without a time.
        HistoryCard* lipsync = cards()[0];
        QCOMPARE(lipsync->subLineText(), QStringLiteral("对口型 · 对口型完成"));
        QCOMPARE(lipsync->timeText(), QStringLiteral("更新于 2024-03-05 09:07"));
        QCOMPARE(lipsync->thumb()->imagePath(), image);
        QTRY_VERIFY(lipsync->thumb()->hasPicture());
        // Only videos: the module's sign stands in.
        HistoryCard* merge = cards()[1];
        QCOMPARE(merge->thumb()->imagePath(), QString());
        QVERIFY(!merge->thumb()->hasPicture());
        HistoryCard* ugc = cards()[2];
        QCOMPARE(ugc->titleText(), QStringLiteral("未命名任务"));
        // A UGC card's line has a third part, the label of the script's language, after the module
        // and the summary.
        QCOMPARE(ugc->subLineText(), QStringLiteral("UGC视频 · ") + draft.summary() + QStringLiteral(" · ") +
                                         UgcLangs::label(QStringLiteral("ja")));
        QCOMPARE(ugc->timeText(), QStringLiteral("更新于 "));
        QCOMPARE(ugc->entry().sign, mi::view_agenda);
    }

    void leavingDuringADuplicationIsQuiet()
    {
        const QString image = testing::writeImage(m_app->home().path("pictures/cat.png"));
        storeRecord(historyRecord("txt2img-1-000001", TaskModule::txt2img, kNow - 1000, "窗台的猫",
                                  Json{{"localPath", image.toStdString()}}),
                    kEmail);
        open();
        uitest::click(cards().first()->duplicateButton());
        // Leaves while the copy is still under way, with the progress dialog open. Both the screen
        // and the dialog have to go without waiting for the user.
        m_app->app().router().go(QStringLiteral("/"));
        QTRY_VERIFY(!screen());
        QTRY_VERIFY(!dialog());
        // The duplication still runs to its end after the screen has gone. The store is listed
        // anew on each try, since the copy may reach the disk later.
        QTRY_COMPARE(testing::await(TaskHistoryStore().list(kEmail)).size(), 2);
    }

    void screenshots()
    {
        // Stays loading: the history folder cannot be listed.
        const QString dir = TaskHistoryStore::historyDir(kEmail);
        QVERIFY(QDir(dir).removeRecursively());
        testing::writeFile(dir, "not a folder");
        // Not open(), which waits for loading to end; here it does not end.
        m_app->start(QStringLiteral("/history"));
        QTRY_VERIFY(screen());
        m_app->screenshot(QStringLiteral("history-loading"));
        // Clears the way for the real folder, which the records stored further down need.
        QVERIFY(QFile::remove(dir));
        m_app->app().router().go(QStringLiteral("/"));
        // Waits for the old page to go, so that open() cannot take it for the new one.
        QTRY_VERIFY(!screen());

        open();
        m_app->screenshot(QStringLiteral("history-empty"));
        m_app->app().router().go(QStringLiteral("/"));
        QTRY_VERIFY(!screen());

        const QString cat = testing::writeImage(m_app->home().path("pictures/cat.png"));
        // Pinned, so it is the first card although others could be newer in another setup; the
        // steps below rely on the first card having a picture.
        storeRecord(historyRecord("txt2img-1710000000000-7f3a9c", TaskModule::txt2img, kNow - 60000, "窗台上的橘猫",
                                  Json{{"prompt", "一只橘猫"},
                                       {"localPath", cat.toStdString()},
                                       {"results", Json::array({Json{{"localPath", cat.toStdString()}}})}},
                                  kNow),
                    kEmail);
        storeRecord(historyRecord("img2video-1710000000000-000001", TaskModule::img2video, kNow - 3600000,
                                  "产品旋转展示",
                                  Json{{"model", "sora"}, {"imagePaths", Json::array({cat.toStdString()})}}),
                    kEmail);
        storeRecord(historyRecord("lipsync-1710000000000-000002", TaskModule::lipsync, kNow - 7200000, "口播试讲"),
                    kEmail);
        UgcDraft draft;
        draft.id = QStringLiteral("ugc-1710000000000-000003");
        draft.updatedAt = kNow - 86400000;
        draft.title = QStringLiteral("夏季防晒喷雾口播");
        draft.scriptLang = QStringLiteral("zh");
        draft.steps.append(UgcDraftStep{});
        storeRecord(TaskHistoryItem::fromUgc(draft), kEmail);
        for (int i = 0; i < 6; ++i) {
            // One arg() fills both places marked %1, so i = 3 gives "txt2img-171000003-000003".
            // The times go back in steps of 25 hours, starting at 50 hours, which keeps these
            // behind the four records above.
            storeRecord(historyRecord(QStringLiteral("txt2img-17100000%1-00000%1").arg(i), TaskModule::txt2img,
                                      kNow - 90000000LL * (i + 2), QStringLiteral("海报草图 %1").arg(i + 1)),
                        kEmail);
        }
        open();
        QTRY_VERIFY(cards().first()->thumb()->hasPicture());
        m_app->screenshot(QStringLiteral("history-results"));

        uitest::typeText(screen()->searchField(), QStringLiteral("没有这个"));
        QTRY_VERIFY(uitest::hasText(m_app->root(), kNoMatch));
        m_app->screenshot(QStringLiteral("history-no-match"));
        uitest::click(button(QStringLiteral("清空")));
        // Ten records are stored, but one page shows eight.
        QTRY_COMPARE(cards().size(), 8);

        uitest::click(cards().first()->duplicateButton());
        // Taken at once: the copy of one small picture is quick.
        m_app->screenshot(QStringLiteral("history-duplicating"), 0);
        // The copy is followed by a fresh listing, during which no card is shown.
        QTRY_VERIFY(!dialog() && !screen()->isLoading());
        // Eleven records now, and still eight on the page, so the count tells only that the cards
        // are back, not that the copy was made.
        QTRY_COMPARE(cards().size(), 8);

        // The same trick as in the failure test: with a file in place of the folder, the next copy
        // cannot be saved. The cards are already listed and can still be clicked.
        QVERIFY(QDir(dir).removeRecursively());
        testing::writeFile(dir, "not a folder");
        uitest::click(cards().first()->duplicateButton());
        QTRY_VERIFY(uitest::hasText(m_app->root(), QStringLiteral("复制失败")));
        m_app->screenshot(QStringLiteral("history-duplicate-failed"));
        uitest::click(button(QStringLiteral("好的")));
        QTRY_VERIFY(!dialog());
    }
};

QTEST_MAIN(TestHistoryScreen)
#include "test_history_screen.moc"
