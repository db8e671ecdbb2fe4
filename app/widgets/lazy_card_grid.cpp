#include "widgets/lazy_card_grid.h"

#include <QElapsedTimer>
#include <QRegion>
#include <QScrollBar>

#include <algorithm>

#include <cmath>

LazyCardGrid::LazyCardGrid(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    m_canvas = new QWidget;
    setWidget(m_canvas);
    m_fillTimer = new QTimer(this);
    m_fillTimer->setSingleShot(true);
    m_fillTimer->setInterval(0);
    connect(m_fillTimer, &QTimer::timeout, this, &LazyCardGrid::fillVisible);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyCardGrid::fillVisible);
}

bool LazyCardGrid::isFilling() const { return m_fillTimer->isActive(); }

void LazyCardGrid::setCellShape(int maxCellWidth, qreal aspect, int spacing, QMargins cardMargins)
{
    m_maxCellWidth = qMax(1, maxCellWidth);
    m_aspect = aspect > 0 ? aspect : 1.0;
    m_spacing = qMax(0, spacing);
    m_cardMargins = cardMargins;
    relayout();
}

void LazyCardGrid::dropCards()
{
    for (QWidget* card : std::as_const(m_cards)) {
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
}

QSize LazyCardGrid::cellSize() const
{
    const Shape s = shape();
    return QSize(s.cellWidth, s.cellHeight).grownBy(m_cardMargins);
}

void LazyCardGrid::reset(int count, Factory factory)
{
    dropCards();
    m_count = qMax(0, count);
    m_factory = std::move(factory);
    verticalScrollBar()->setValue(0);
    relayout();
}

QList<QWidget*> LazyCardGrid::cards() const
{
    QList<int> keys = m_cards.keys();
    std::sort(keys.begin(), keys.end());
    QList<QWidget*> out;
    for (int key : keys) {
        out.append(m_cards.value(key));
    }
    return out;
}

LazyCardGrid::Shape LazyCardGrid::shape() const
{
    const auto fit = [this](int width) {
        Shape s;
        s.columns = qMax(1, int(std::ceil(double(width + m_spacing) / double(m_maxCellWidth + m_spacing))));
        s.cellWidth = qMax(1, (width - m_spacing * (s.columns - 1)) / s.columns);
        s.cellHeight = qMax(1, int(std::lround(s.cellWidth / m_aspect)));
        return s;
    };
    // The outer cards' margins stay inside the view.
    const int width = viewport()->width() - m_cardMargins.left() - m_cardMargins.right();
    const Shape s = fit(width);
    // The scroll bar shows a turn after the grid outgrows the view; cells are cut for the
    // width it leaves, so the first cards are not made for a width that is about to go.
    const QScrollBar* bar = verticalScrollBar();
    const int rows = (m_count + s.columns - 1) / s.columns;
    if (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && !bar->isVisibleTo(this) &&
        rows * (s.cellHeight + m_spacing) - m_spacing > viewport()->height()) {
        return fit(width - bar->sizeHint().width());
    }
    return s;
}

void LazyCardGrid::relayout()
{
    const Shape s = shape();
    if (QSize(s.cellWidth, s.cellHeight) != m_madeFor) {
        dropCards();
        m_madeFor = QSize(s.cellWidth, s.cellHeight);
    }
    const int rows = (m_count + s.columns - 1) / s.columns;
    const int margins = m_cardMargins.top() + m_cardMargins.bottom();
    m_canvas->resize(viewport()->width(), rows > 0 ? rows * s.cellHeight + (rows - 1) * m_spacing + margins : 0);
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) {
        place(it.value(), it.key(), s);
    }
    fillVisible();
}

void LazyCardGrid::fillVisible()
{
    if (!m_factory || m_count == 0 || !isVisible()) {
        m_fillTimer->stop();
        return;
    }
    // A card costs about a millisecond; a screenful at once would hold the UI thread past
    // what a user notices, so each turn makes cards for a slice of time and the rest follow
    // on the next turns, in view first.
    constexpr qint64 sliceNs = 8'000'000;
    QElapsedTimer slice;
    slice.start();
    const Shape s = shape();
    const QList<int> missing = missingCells();
    for (qsizetype i = 0; i < missing.size(); ++i) {
        if (i > 0 && slice.nsecsElapsed() >= sliceNs) {
            m_fillTimer->start();
            return;
        }
        makeCard(missing[i], s);
    }
    const bool wasFilling = m_fillTimer->isActive();
    m_fillTimer->stop();
    if (wasFilling || !missing.isEmpty()) {
        Q_EMIT filled();
    }
}

QList<int> LazyCardGrid::missingCells() const
{
    const Shape s = shape();
    const int rowStep = s.cellHeight + m_spacing;
    const int top = verticalScrollBar()->value();
    const int height = viewport()->height();
    const int lastRowOf = (m_count - 1) / s.columns;
    // The rows in view, then a screen below (where scrolling mostly goes), then one above.
    const int firstInView = qMax(0, top / rowStep);
    const int lastBelow = qMin(lastRowOf, (top + 2 * height) / rowStep);
    const int firstAbove = qMax(0, (top - height) / rowStep);
    QList<int> rows;
    for (int row = firstInView; row <= lastBelow; ++row) {
        rows.append(row);
    }
    for (int row = firstInView - 1; row >= firstAbove; --row) {
        rows.append(row);
    }
    QList<int> out;
    for (int row : std::as_const(rows)) {
        for (int index = row * s.columns; index < qMin(m_count, (row + 1) * s.columns); ++index) {
            if (!m_cards.contains(index)) {
                out.append(index);
            }
        }
    }
    return out;
}

void LazyCardGrid::makeCard(int index, const Shape& shape)
{
    QWidget* card = m_factory(index, m_canvas);
    m_cards.insert(index, card);
    place(card, index, shape);
    card->show();
}

void LazyCardGrid::place(QWidget* card, int index, const Shape& shape) const
{
    const QRect rect = cardRect(index, shape);
    card->setGeometry(rect);
    // Where a card's margins reach into the box of another cell, that box is left out of the
    // card: whichever card was made last, each box takes its own clicks and shows its own top.
    const QMargins& m = m_cardMargins;
    const int rowStep = shape.cellHeight + m_spacing;
    const int columnStep = shape.cellWidth + m_spacing;
    const int row = index / shape.columns;
    const int column = index % shape.columns;
    QRegion kept(rect);
    for (int r = row - (m.top() + rowStep - 1) / rowStep; r <= row + (m.bottom() + rowStep - 1) / rowStep; ++r) {
        for (int c = column - (m.left() + columnStep - 1) / columnStep;
             c <= column + (m.right() + columnStep - 1) / columnStep; ++c) {
            const int other = r * shape.columns + c;
            if (r < 0 || c < 0 || c >= shape.columns || other >= m_count || other == index) {
                continue;
            }
            kept -= cardRect(other, shape).marginsRemoved(m);
        }
    }
    if (kept == QRegion(rect)) {
        card->clearMask();
    } else {
        card->setMask(kept.translated(-rect.topLeft()));
    }
}

QRect LazyCardGrid::cardRect(int index, const Shape& shape) const
{
    // The cell's box sits inside the card's margins, so the card's corner is the cell's.
    return QRect((index % shape.columns) * (shape.cellWidth + m_spacing),
                 (index / shape.columns) * (shape.cellHeight + m_spacing), shape.cellWidth, shape.cellHeight)
        .marginsAdded(m_cardMargins)
        .translated(m_cardMargins.left(), m_cardMargins.top());
}

void LazyCardGrid::ensureVisible(int index)
{
    if (index < 0 || index >= m_count) {
        return;
    }
    const Shape s = shape();
    const int y = (index / s.columns) * (s.cellHeight + m_spacing);
    QScrollArea::ensureVisible(0, y + s.cellHeight / 2, 0, s.cellHeight / 2 + m_spacing);
    fillVisible();
}

void LazyCardGrid::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    relayout();
}

void LazyCardGrid::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    relayout();
}
