/*
 * Stacks the items that are not empty from the top, each at the full width of the column. One
 * pass, arrange(), both measures and places, so the height reported to the parent layout matches
 * the positions the items get. The layout owns its items and deletes them at the end.
 */
#include "widgets/overlapping_column.h"

#include <QWidget>

OverlappingColumn::OverlappingColumn(QWidget* parent, int gap) : QLayout(parent), m_gap(gap)
{
    setContentsMargins(0, 0, 0, 0);
}

OverlappingColumn::~OverlappingColumn()
{
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void OverlappingColumn::insertWidget(int index, QWidget* widget)
{
    // Makes the widget a child of the layout's parent widget; wrapping it in an item alone would
    // not.
    addChildWidget(widget);
    m_items.insert(qBound(0, index, int(m_items.size())), new QWidgetItem(widget));
    invalidate();
}

void OverlappingColumn::addItem(QLayoutItem* item) { m_items.append(item); }

QLayoutItem* OverlappingColumn::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int OverlappingColumn::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize OverlappingColumn::sizeHint() const
{
    int width = 0;
    for (const QLayoutItem* item : m_items) {
        if (!item->isEmpty()) {
            width = qMax(width, item->sizeHint().width());
        }
    }
    return {width, heightForWidth(width)};
}

// No minimum width, so the column may become narrower than its items prefer.
QSize OverlappingColumn::minimumSize() const { return {0, sizeHint().height()}; }

void OverlappingColumn::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int OverlappingColumn::arrange(const QRect& rect, bool apply) const
{
    int y = rect.y();
    bool first = true;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        // With a gap of -10 and two items 50 high, the second starts at 40 and the column is 90
        // high.
        if (!first) {
            y += m_gap;
        }
        first = false;
        const int height = item->hasHeightForWidth() ? item->heightForWidth(rect.width()) : item->sizeHint().height();
        if (apply) {
            item->setGeometry(QRect(rect.x(), y, rect.width(), height));
        }
        y += height;
    }
    return y - rect.y();
}
