// Texts as the pages draw them, inside the signed-in app: line breaks in a library card, a
// prompt and a remark, the one-line history title, and the studio's product name beside
// its title.

#include "features/ugc/ugc_screen.h"
#include "history_fixtures.h"
#include "services/template_library_store.h"
#include "services/ugc_history_store.h"
#include "signed_in_app.h"
#include "widgets/elided_label.h"

#include <QLineEdit>
#include <QTabBar>
#include <QTest>

using testing::historyRecord;
using testing::storeRecord;

namespace {

// Every record and draft below is stored under this one address, whichever page is to show it.
const std::optional<QString> kEmail = QStringLiteral("a@b.c");
// One fixed moment serves as the app's start value and as the creation time in the stored records,
// so neither depends on when the test runs.
constexpr qint64 kNow = 1'700'000'000'000;

// The shown label whose text holds `part`.
ElidedLabel* labelWith(QWidget* root, const QString& part)
{
    // text() is matched, not what is drawn: a name too long for its room is still found by its
    // full text. Hidden labels are passed over, and the first visible match wins.
    for (ElidedLabel* label : root->findChildren<ElidedLabel*>()) {
        if (label->isVisible() && label->text().contains(part)) {
            return label;
        }
    }
    // Null rather than a failure, so that a caller can ask again inside QTRY_VERIFY until the page
    // has made the label.
    return nullptr;
}

}  // namespace

// Qt Test runs init() and cleanup() around each data row, so each row has an app of its own. A row
// first stores what the page is to show, then starts the app at the page's route, then reads
// shownLines() from the label it finds.
class TestShownText : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::SignedInApp> m_app;

private Q_SLOTS:
    // The app is only built here. The rows call start() themselves, after their records are
    // stored, because the page reads them when it opens.
    void init() { m_app = std::make_unique<testing::SignedInApp>(kNow); }
    void cleanup() { m_app.reset(); }

    // A label of several lines starts a new line at each line break, and the breaks count
    // against its limit; a label of one line shows a space for a break.
    void lineBreaks_data()
    {
        // "where" picks the branch of lineBreaks() that stores the text and opens its page;
        // "lines" must equal shownLines() exactly, ellipsis included.
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("library prompt card") << "library"
                                             << "line1\nline2" << QStringList{"line1", "line2"};
        QTest::newRow("library card, Windows breaks") << "library"
                                                      << "line1\r\nline2" << QStringList{"line1", "line2"};
        // Seven lines against a limit of five: l1 to l4 are drawn whole, and the fifth carries the
        // ellipsis that stands for l6 and l7.
        QTest::newRow("library card, past its five lines")
            << "library"
            << "l1\nl2\nl3\nl4\nl5\nl6\nl7" << QStringList{"l1", "l2", "l3", "l4", "l5…"};
        QTest::newRow("library card, a blank line kept") << "library"
                                                         << "line1\n\nline3" << QStringList{"line1", "", "line3"};
        QTest::newRow("text-to-image prompt") << "txt2img"
                                              << "line1\nline2" << QStringList{"line1", "line2"};
        QTest::newRow("text-to-image prompt, past its two lines")
            << "txt2img"
            << "line1\nline2\nline3" << QStringList{"line1", "line2…"};
        // The page draws its own caption before the remark, so the first expected line is longer
        // than the first line of the stored text.
        QTest::newRow("image-to-video remark") << "img2video"
                                               << "line1\nline2" << QStringList{"备注：line1", "line2"};
        QTest::newRow("history title, one line") << "history"
                                                 << "line1\nline2" << QStringList{"line1 line2"};
    }
    void lineBreaks()
    {
        QFETCH(QString, where);
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        const QString id = QStringLiteral("%1-1-000001").arg(where);
        if (where == QLatin1String("library")) {
            testing::await(
                TemplateLibraryStore::instance().saveTextItem(TemplateKind::prompt, text, QStringLiteral("提示")));
            m_app->start(QStringLiteral("/library"));
            QTabBar* tabs = nullptr;
            QTRY_VERIFY((tabs = m_app->root()->findChild<QTabBar*>()));
            // The tabs are reached by position. Comparing the tab's text first makes a changed tab
            // order fail here and not later as a label that is never found.
            const int prompts = 6;
            QCOMPARE(tabs->tabText(prompts), QStringLiteral("Prompt 库"));
            QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(prompts).center());
        } else if (where == QLatin1String("txt2img")) {
            // The text under test goes into the result's prompt, while the task's own prompt is
            // just "p". A label holding "line1" is therefore the result's and not the form's.
            const Json result{{"id", "r-1"},        {"createdAt", kNow},          {"aspectRatio", "9:16"},
                              {"resolution", "1K"}, {"imageUrl", nullptr},        {"localPath", nullptr},
                              {"note", nullptr},    {"prompt", json::toStd(text)}};
            storeRecord(historyRecord(id, TaskModule::txt2img, kNow, QStringLiteral("文生图"),
                                      Json{{"prompt", "p"}, {"results", Json::array({result})}}),
                        kEmail);
            m_app->start(QStringLiteral("/txt2img?draft=") + id);
        } else if (where == QLatin1String("img2video")) {
            const Json result{{"id", "r-1"},
                              {"createdAt", kNow},
                              {"model", "veo"},
                              {"videoUrl", "http://127.0.0.1:9/v.mp4"},
                              {"remark", json::toStd(text)}};
            storeRecord(historyRecord(id, TaskModule::img2video, kNow, QStringLiteral("图生视频"),
                                      Json{{"results", Json::array({result})}}),
                        kEmail);
            m_app->start(QStringLiteral("/img2video?draft=") + id);
        } else {
            storeRecord(historyRecord(id, TaskModule::txt2img, kNow, text), kEmail);
            m_app->start(QStringLiteral("/history"));
        }
        // Only the first word is searched for, since text() may still hold the raw break: "line1
        // line2" becomes "line1", and "备注：line1" becomes "line1" once the caption is taken off.
        const QString first = lines.first().section(QLatin1Char(' '), 0, 0).remove(QStringLiteral("备注："));
        ElidedLabel* label = nullptr;
        QTRY_VERIFY((label = labelWith(m_app->root(), first)));
        // Where lines are cut depends on the label's width, so the lines are read only after the
        // layout has given it a real one.
        QTRY_VERIFY(label->width() > 100);
        QCOMPARE(label->shownLines(), lines);
        m_app->screenshot(QStringLiteral("line-breaks-") + QString::fromUtf8(QTest::currentDataTag()));
    }

    // The product name beside the studio's title is cut only when it does not fit.
    void studioHeaderElidesOnlyWhenItMust_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<bool>("cut");
        // Two ways of naming the product times nine names gives 18 rows. The prefix "typed, " or
        // "restored, " keeps the row names apart.
        for (const bool restored : {false, true}) {
            const QString how = restored ? QStringLiteral("restored, ") : QStringLiteral("typed, ");
            for (const char* name : {"cup", "mug", "tea", "lamp", "i", "WWW", "iPhone 15", "保温杯"}) {
                QTest::newRow(qPrintable(how + QString::fromUtf8(name)))
                    << QString::fromUtf8(name) << restored << false;
            }
            QTest::newRow(qPrintable(how + "longer than its room"))
                << QString(60, QLatin1Char('W')) << restored << true;
        }
    }
    void studioHeaderElidesOnlyWhenItMust()
    {
        QFETCH(QString, name);
        QFETCH(bool, restored);
        QFETCH(bool, cut);
        // A restored name comes from a draft saved before the app starts and opened by its id; a
        // typed one goes through the field's key events. Both must end in the same header.
        if (restored) {
            UgcHistoryStore store;
            UgcDraft draft;
            draft.id = store.newId();
            draft.createdAt = draft.updatedAt = kNow;
            draft.productName = name;
            testing::await(store.save(draft, kEmail));
            m_app->start(QStringLiteral("/ugc?draft=") + draft.id);
        } else {
            m_app->start(QStringLiteral("/ugc"));
        }
        UgcScreen* screen = nullptr;
        QTRY_VERIFY((screen = m_app->page<UgcScreen>()));
        // The materials card is made after the first frame.
        const auto nameField = [screen]() -> QLineEdit* {
            for (QLineEdit* edit : screen->findChildren<QLineEdit*>()) {
                if (edit->accessibleName() == QStringLiteral("商品名称 *") && edit->isVisible()) {
                    return edit;
                }
            }
            return nullptr;
        };
        QLineEdit* field = nullptr;
        QTRY_VERIFY((field = nameField()));
        if (!restored) {
            uitest::typeText(field, name);
        }
        // The header receives the name some time after the field does. This text is the full name
        // even in the row where the label cuts it.
        QTRY_COMPARE(screen->headerTrailingText(), name);
        ElidedLabel* label = labelWith(screen, name);
        QVERIFY(label);
        if (!cut) {
            // Once the header has laid the new text out.
            QTRY_COMPARE(label->shownLines(), QStringList{name});
        } else {
            // A cut is right only when the label has already grown to its maximum width. The size
            // check after it catches a label that shrank to a few letters and an ellipsis.
            QTRY_COMPARE(label->width(), label->maximumWidth());
            QCOMPARE(label->shownLines().size(), 1);
            QVERIFY(label->shownLines().first().endsWith(QChar(0x2026)));
            QVERIFY(label->shownLines().first().size() > 10);
        }
        m_app->screenshot(QStringLiteral("studio-header-") + QString::fromUtf8(QTest::currentDataTag()));
    }
};

QTEST_MAIN(TestShownText)
#include "test_shown_text.moc"
