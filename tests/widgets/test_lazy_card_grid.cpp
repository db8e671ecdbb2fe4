// The lazy grid makes its cards a slice at a time, cells in view first, so a grid whose
// cards are slow to make never holds the UI thread for a screenful of them.

#include "support/coro_test.h"
#include "widgets/lazy_card_grid.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// A card that takes `costMs` of CPU to make, as a card with a picture and a few rows does.
QWidget* slowCard(int index, QWidget* parent, int costMs)
{
    QElapsedTimer spent;
    spent.start();
    while (spent.elapsed() < costMs) {
    }
    return new QLabel(QString::number(index), parent);
}

}  // namespace

class TestLazyCardGrid : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    LazyCardGrid* m_grid = nullptr;
    QList<int> m_made;

    // The window alone: its first show and polish are the toolkit's cost, not the grid's.
    void showEmpty()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(640, 400);
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_grid = new LazyCardGrid(m_window.get());
        layout->addWidget(m_grid);
        m_grid->setCellShape(160, 1.0, 0);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Filled once the window has its size, as a screen's grid is after its listing.
    void fill(int count, int costMs)
    {
        m_made.clear();
        m_grid->reset(count, [this, costMs](int index, QWidget* parent) {
            m_made.append(index);
            return slowCard(index, parent, costMs);
        });
    }

    void open(int count, int costMs)
    {
        showEmpty();
        fill(count, costMs);
    }

    // The cells whose rows show in the viewport now.
    QList<int> cellsInView() const
    {
        const QSize cell = m_grid->cellSize();
        const int columns = m_grid->viewport()->width() / cell.width();
        const int top = m_grid->verticalScrollBar()->value();
        QList<int> out;
        for (int row = top / cell.height(); row * cell.height() < top + m_grid->viewport()->height(); ++row) {
            for (int index = row * columns; index < qMin(m_grid->count(), (row + 1) * columns); ++index) {
                out.append(index);
            }
        }
        return out;
    }

    bool madeAll(const QList<int>& cells) const
    {
        for (int index : cells) {
            if (!m_grid->cardAt(index)) {
                return false;
            }
        }
        return true;
    }

private Q_SLOTS:
    void cleanup() { m_window.reset(); }

    void opensInSlicesCellsInViewFirst()
    {
        showEmpty();
        testing::EventLoopChecker checker(50);
        fill(1000, 3);
        QVERIFY(m_grid->isFilling());
        QTRY_VERIFY(!m_grid->isFilling());
        // A screen above (none at the top), the one in view and one below: 4 columns of
        // 160 px, 3 rows in view (400 px), 3 more below.
        QCOMPARE(m_grid->cards().size(), 4 * 6);
        QVERIFY2(!checker.busyStalled(), qPrintable(QString::number(checker.longestBusyMs())));
        const QList<int> inView = cellsInView();
        QVERIFY(madeAll(inView));
        QCOMPARE(m_made.mid(0, inView.size()), inView);
        const QSize cell = m_grid->cellSize();
        QCOMPARE(m_grid->cardAt(5)->geometry(), QRect(QPoint(cell.width(), cell.height()), cell));
    }

    void scrollingFillsTheNewViewWithoutStalls()
    {
        open(1000, 3);
        QTRY_VERIFY(!m_grid->isFilling());
        testing::EventLoopChecker checker(50);
        QSignalSpy filled(m_grid, &LazyCardGrid::filled);
        QScrollBar* bar = m_grid->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        QVERIFY(m_grid->isFilling());
        QTRY_VERIFY(madeAll(cellsInView()));
        QTRY_COMPARE(filled.size(), 1);
        bar->setValue(bar->maximum());
        QTRY_VERIFY(madeAll(cellsInView()));
        QVERIFY(m_grid->cardAt(999));
        QVERIFY2(!checker.busyStalled(), qPrintable(QString::number(checker.longestBusyMs())));
        // Nothing in the middle of the two views was made.
        QVERIFY(!m_grid->cardAt(300));
    }

    void resetDropsPendingWork()
    {
        open(1000, 3);
        m_grid->reset(2, [](int index, QWidget* parent) { return new QLabel(QString::number(index), parent); });
        QVERIFY(!m_grid->isFilling());
        QCOMPARE(m_grid->cards().size(), 2);
        m_grid->reset(0, {});
        QVERIFY(m_grid->cards().isEmpty());
        QVERIFY(!m_grid->isFilling());
    }
};

QTEST_MAIN(TestLazyCardGrid)
#include "test_lazy_card_grid.moc"
