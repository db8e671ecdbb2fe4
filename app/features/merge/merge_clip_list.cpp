/*
 * Shows clips as rows and turns a drag on a row's handle into an old and a new position. The list
 * never reorders itself: it emits moved(), and the order changes only when set() is called with
 * other paths. Handle events arrive through eventFilter(), which feeds dragTo(); that updates the
 * landing line and starts or stops the edge timer, whose ticks scroll and call dragTo() again. The
 * drag state is shared by these methods and reset in one place, endDrag().
 */
#include "features/merge/merge_clip_list.h"

#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "widgets/elided_label.h"
#include "widgets/icon_button.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {

// How near the view's top or bottom the pointer scrolls the list, and how often.
constexpr int kEdge = 48;
constexpr int kEdgeScrollMs = 30;
constexpr int kRowGap = 8;

}  // namespace

MergeClipList::MergeClipList(QWidget* parent) : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The stretch keeps the rows at the top of a tall view; set() inserts the row box at index 0,
    // ahead of it.
    m_layout->addStretch(1);
    m_indicator = new QWidget(this);
    m_indicator->setObjectName(QStringLiteral("cvDropIndicator"));
    // The line is raised over the rows, so it must let mouse events through to the widgets beneath
    // it.
    m_indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_indicator->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 1px;").arg(CorvantaTheme::primary().name()));
    m_indicator->hide();
    m_edgeScroll = new QTimer(this);
    m_edgeScroll->setInterval(kEdgeScrollMs);
    connect(m_edgeScroll, &QTimer::timeout, this, &MergeClipList::scrollAtEdge);
}

// Positions are shown from 1: index 0 with "/a/b.mp4" gives "第 1 段 · b.mp4". The file name is
// appended after arg(), so a "%1" in a name is left alone.
QString MergeClipList::titleFor(int index, const QString& path)
{
    return QStringLiteral("第 %1 段 · ").arg(index + 1) + QFileInfo(path).fileName();
}

// Equal paths in equal order update the present rows in place; any other list builds new ones and
// ends the drag, since the old indexes no longer apply.
void MergeClipList::set(const QStringList& paths, bool busy)
{
    if (paths == m_paths) {
        // A merge starting or ending changes only the handles and remove buttons: the rows
        // stay, which matters at twenty clips.
        if (busy != m_busy) {
            // Set before endDrag(), which picks the handle's cursor from it.
            m_busy = busy;
            if (busy) {
                endDrag();
            }
            for (const Row& row : std::as_const(m_rows)) {
                row.handle->setCursor(busy ? Qt::ArrowCursor : Qt::OpenHandCursor);
                row.remove->setEnabled(!busy);
            }
        }
        return;
    }
    m_paths = paths;
    m_busy = busy;
    // Must come before m_rows is cleared: endDrag() finds the dragged handle through it.
    endDrag();
    if (m_box) {
        // A hidden widget takes no room in a layout, so the old rows give way at once although
        // their deletion waits for the event loop.
        m_box->hide();
        m_box->deleteLater();  // a remove button in it may be the caller
    }
    m_rows.clear();
    // The rows are built in a box that is shown once they are all in it: a list that shows
    // its rows one by one lays the whole page out again for each of them.
    m_box = new QWidget;
    auto* rows = new QVBoxLayout(m_box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(kRowGap);
    for (int i = 0; i < paths.size(); ++i) {
        auto* row = new QWidget(m_box);
        row->setObjectName(QStringLiteral("cvClipRow"));
        row->setAttribute(Qt::WA_StyledBackground);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 8, 10, 8);
        line->setSpacing(10);
        auto* handle = new QLabel(MaterialIcons::glyph(mi::drag_handle), row);
        handle->setFont(MaterialIcons::font(22));
        CorvantaTheme::setTextRole(handle, CorvantaTheme::TextRole::Muted);
        handle->setCursor(busy ? Qt::ArrowCursor : Qt::OpenHandCursor);
        // After a press Qt sends the moves and the release to the pressed widget, so the filter on
        // the handle sees the drag even when the pointer is far from it.
        handle->installEventFilter(this);
        line->addWidget(handle);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new ElidedLabel(titleFor(i, paths[i]), 1, row);
        QFont bold;
        bold.setWeight(QFont::Bold);
        title->setFont(bold);
        auto* full = new ElidedLabel(paths[i], 1, row);
        full->setColor(CorvantaTheme::muted());
        texts->addWidget(title);
        texts->addWidget(full);
        line->addLayout(texts, 1);
        auto* preview = new IconButton(mi::play_circle, QStringLiteral("预览"), CorvantaTheme::primary(), 22, row);
        auto* remove = new IconButton(mi::delete_outline, QStringLiteral("移除"), CorvantaTheme::error(), 22, row);
        remove->setEnabled(!busy);
        // The index can be captured by value because changed paths rebuild the rows and their
        // connections.
        connect(preview, &QToolButton::clicked, this, [this, i] { Q_EMIT previewRequested(i); });
        connect(remove, &QToolButton::clicked, this, [this, i] { Q_EMIT removeRequested(i); });
        line->addWidget(preview);
        line->addWidget(remove);
        rows->addWidget(row);
        m_rows.append(Row{row, handle, title, preview, remove});
    }
    m_layout->insertWidget(0, m_box);
}

// A row's geometry is relative to the box; the shift puts it in the list's own coordinates, which
// targetFor() and the landing line use. The index must be valid.
QRect MergeClipList::rowRect(int index) const { return m_rows[index].row->geometry().translated(m_box->pos()); }

// value() yields a row of null pointers for an index out of range, so handle(-1) is null;
// endDrag() relies on this when no drag is under way.
QWidget* MergeClipList::handle(int index) const { return m_rows.value(index).handle; }
QString MergeClipList::rowTitle(int index) const
{
    return index < m_rows.size() ? m_rows[index].title->text() : QString();
}
QToolButton* MergeClipList::previewButton(int index) const { return m_rows.value(index).preview; }
QToolButton* MergeClipList::removeButton(int index) const { return m_rows.value(index).remove; }

// The result is the position in the list once the dragged row is taken out. With row middles at
// 30, 98 and 166, dragging row 0 to y 120 counts only the middle at 98 and gives 1; dropping it at
// y 40 gives 0, which is no move.
int MergeClipList::targetFor(int from, int y) const
{
    // The slot among the other rows whose middles lie above the drop point.
    int target = 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (i != from && rowRect(i).center().y() < y) {
            ++target;
        }
    }
    return target;
}

void MergeClipList::dragTo(const QPoint& global)
{
    // Kept so that scrollAtEdge() can repeat the call while the pointer is still.
    m_dragGlobal = global;
    m_dropTarget = targetFor(m_dragFrom, mapFromGlobal(global).y());
    placeIndicator(m_dropTarget);
    QScrollArea* area = scrollArea();
    if (!area) {
        return;
    }
    // Measured in the viewport, as the list itself can be taller than what is visible. At y 10 the
    // step is -(48 - 10) / 2 = -19 pixels a tick; at y 44 the half would be 2, so the minimum of 4
    // applies.
    const int y = area->viewport()->mapFromGlobal(global).y();
    const int height = area->viewport()->height();
    // Faster the nearer the pointer is to the edge (or past it).
    m_edgeStep = y < kEdge            ? -std::max(4, (kEdge - y) / 2)
                 : y > height - kEdge ? std::max(4, (y - height + kEdge) / 2)
                                      : 0;
    if (m_edgeStep == 0) {
        // Only an idle timer is started: start() on a running one begins its interval anew, and
        // steady mouse moves would hold back the tick.
        m_edgeScroll->stop();
    } else if (!m_edgeScroll->isActive()) {
        m_edgeScroll->start();
    }
}

bool MergeClipList::isScrollingAtEdge() const { return m_edgeScroll->isActive(); }

bool MergeClipList::dragLostTheMouse() const
{
    const QWidget* grabber = QWidget::mouseGrabber();
    return QApplication::activePopupWidget() || (grabber && grabber != handle(m_dragFrom));
}

void MergeClipList::scrollAtEdge()
{
    QScrollArea* area = scrollArea();
    // Tested before scrolling; endDrag() sets m_dragFrom to -1, so the next check then stops the
    // tick.
    if (m_dragFrom >= 0 && dragLostTheMouse()) {
        endDrag();
    }
    if (m_dragFrom < 0 || !area) {
        m_edgeScroll->stop();
        return;
    }
    QScrollBar* bar = area->verticalScrollBar();
    // The scroll bar limits the value to its range, so a step past either end does no harm.
    bar->setValue(bar->value() + m_edgeStep);
    // The rows moved under a still pointer: the landing place moves with them.
    dragTo(m_dragGlobal);
}

void MergeClipList::placeIndicator(int target)
{
    // The target counts positions without the dragged row, so it must index a list that leaves
    // that row out.
    QList<QRect> others;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (i != m_dragFrom) {
            others << rowRect(i);
        }
    }
    if (others.isEmpty()) {
        m_indicator->hide();
        return;
    }
    // The line sits in the middle of the gap: before a row whose top is 68, y is 64 and the line
    // covers 63 to 65. The + 1 is there because QRect::bottom() is the last pixel inside the
    // rectangle.
    const int y =
        target < others.size() ? others[target].top() - kRowGap / 2 : others.last().bottom() + 1 + kRowGap / 2;
    // Kept inside the list: after the last row there may be no gap left below it.
    m_indicator->setGeometry(0, std::clamp(y - 1, 0, std::max(0, height() - 3)), width(), 3);
    m_indicator->raise();
    m_indicator->show();
}

// May be called with no drag under way. It emits nothing, so ending a drag here leaves the order
// as it was.
void MergeClipList::endDrag()
{
    if (QWidget* dragged = handle(m_dragFrom)) {
        dragged->setCursor(m_busy ? Qt::ArrowCursor : Qt::OpenHandCursor);
    }
    m_dragFrom = -1;
    m_dropTarget = -1;
    m_edgeStep = 0;
    m_edgeScroll->stop();
    m_indicator->hide();
}

QScrollArea* MergeClipList::scrollArea() const
{
    // QScrollArea puts its widget inside a viewport, so the area is not the direct parent and the
    // chain has to be climbed.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            return area;
        }
    }
    return nullptr;
}

bool MergeClipList::eventFilter(QObject* watched, QEvent* event)
{
    int index = -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].handle == watched) {
            index = i;
        }
    }
    if (index < 0) {
        return QWidget::eventFilter(watched, event);
    }
    auto* handle = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !m_busy) {
            m_dragFrom = index;
            handle->setCursor(Qt::ClosedHandCursor);
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (m_dragFrom == index) {
            const auto* move = static_cast<QMouseEvent*>(event);
            // The release went elsewhere: the drag is over and moves nothing.
            if (!(move->buttons() & Qt::LeftButton)) {
                endDrag();
            } else {
                dragTo(handle->mapToGlobal(move->position().toPoint()));
            }
            return true;
        }
        break;
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        if (m_dragFrom == index) {
            endDrag();
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_dragFrom == index) {
            // Mapped to the list's coordinates, the ones targetFor() compares with.
            const QPoint at = handle->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint());
            const int from = m_dragFrom;
            // The drag is closed before the signal, because a receiver may call set() and replace
            // the rows; the start index is saved first, as endDrag() clears it.
            endDrag();
            const int to = targetFor(from, at.y());
            if (to != from) {
                Q_EMIT moved(from, to);
            }
            return true;
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}
