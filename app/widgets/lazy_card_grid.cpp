#include "widgets/lazy_card_grid.h"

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
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyCardGrid::fillVisible);
}

void LazyCardGrid::setCellShape(int maxCellWidth, qreal aspect, int spacing)
{
    m_maxCellWidth = qMax(1, maxCellWidth);
    m_aspect = aspect > 0 ? aspect : 1.0;
    m_spacing = qMax(0, spacing);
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
    return {s.cellWidth, s.cellHeight};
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
    Shape s;
    const int width = viewport()->width();
    s.columns = qMax(1, int(std::ceil(double(width + m_spacing) / double(m_maxCellWidth + m_spacing))));
    s.cellWidth = qMax(1, (width - m_spacing * (s.columns - 1)) / s.columns);
    s.cellHeight = qMax(1, int(std::lround(s.cellWidth / m_aspect)));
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
    m_canvas->resize(viewport()->width(), rows > 0 ? rows * s.cellHeight + (rows - 1) * m_spacing : 0);
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) {
        const int row = it.key() / s.columns;
        const int column = it.key() % s.columns;
        it.value()->setGeometry(column * (s.cellWidth + m_spacing), row * (s.cellHeight + m_spacing), s.cellWidth,
                                s.cellHeight);
    }
    fillVisible();
}

void LazyCardGrid::fillVisible()
{
    if (!m_factory || m_count == 0 || !isVisible()) {
        return;
    }
    const Shape s = shape();
    const int rowStep = s.cellHeight + m_spacing;
    const int top = verticalScrollBar()->value();
    const int height = viewport()->height();
    // One screen above and below is made ahead, so scrolling shows ready cards.
    const int firstRow = qMax(0, (top - height) / rowStep);
    const int lastRow = (top + 2 * height) / rowStep;
    const int first = firstRow * s.columns;
    const int last = qMin(m_count - 1, (lastRow + 1) * s.columns - 1);
    for (int index = first; index <= last; ++index) {
        if (m_cards.contains(index)) {
            continue;
        }
        QWidget* card = m_factory(index, m_canvas);
        m_cards.insert(index, card);
        card->setGeometry((index % s.columns) * (s.cellWidth + m_spacing), (index / s.columns) * rowStep, s.cellWidth,
                          s.cellHeight);
        card->show();
    }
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
