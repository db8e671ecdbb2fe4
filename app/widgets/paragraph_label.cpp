/*
 * Measures and draws plain text through QTextLayout, so that each line takes a fixed step, the
 * font's pixel size times a factor, instead of the font's own spacing. Size queries, painting and
 * hit testing first call sync(), which drops the cached results once the text or font has changed;
 * layOut() then breaks the lines. The mouse and key handlers turn points into text positions and
 * hold the selection as an anchor and a cursor.
 */
#include "widgets/paragraph_label.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>

ParagraphLabel::ParagraphLabel(const QString& text, QWidget* parent, qreal lineHeight)
    : QLabel(text, parent), m_lineHeight(lineHeight)
{
    // Markup in a message is shown as it stands.
    setTextFormat(Qt::PlainText);
    // Word wrap also makes QLabel mark its size policy as height-for-width, which is why layouts
    // ask heightForWidth().
    setWordWrap(true);
}

ParagraphLabel::~ParagraphLabel() = default;

void ParagraphLabel::setLineHeight(qreal lineHeight)
{
    if (qFuzzyCompare(m_lineHeight, lineHeight)) {
        return;
    }
    m_lineHeight = lineHeight;
    // Makes the next sync() rebuild the caches, since they depend on the step. It counts as a text
    // change there, so a selection is dropped too.
    m_syncedText.clear();
    m_syncedFont = QFont();
    updateGeometry();
    update();
}

// QFontInfo gives the pixel size in use even when the font was set in points. A 14 pixel font with
// a factor of 1.5 steps by 21.
qreal ParagraphLabel::lineStep() const { return QFontInfo(font()).pixelSize() * m_lineHeight; }

bool ParagraphLabel::selectable() const { return textInteractionFlags() & Qt::TextSelectableByMouse; }

// Text changes are found by comparing, not by a notification, so this has to run before any cache
// or m_syncedText is read.
void ParagraphLabel::sync() const
{
    const QString shown = text();
    if (shown == m_syncedText && font() == m_syncedFont && m_layout) {
        return;
    }
    // The size queries are const, yet a new text must reset the selection, whose positions may lie
    // past its end. A change of font alone keeps it.
    auto* self = const_cast<ParagraphLabel*>(this);
    if (shown != m_syncedText) {
        self->m_anchor = 0;
        self->m_cursor = 0;
        self->m_selecting = false;
    }
    m_syncedText = shown;
    m_syncedFont = font();
    m_heights.clear();
    m_hint.reset();
    m_minimum.reset();
    m_layout = std::make_unique<QTextLayout>();
    m_layoutWidth = -1;
}

QSizeF ParagraphLabel::layOut(QTextLayout& layout, qreal width) const
{
    QString shown = m_syncedText;
    // QTextLayout breaks a line at the separator, not at a newline. One character replaces one, so
    // positions in the layout stay valid in m_syncedText.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(font());
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const qreal step = lineStep();
    qreal natural = 0;
    int count = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(qMax<qreal>(width, 0));
        // The room above and below the glyphs is shared evenly, so the line's box is `step` high.
        line.setPosition(QPointF(0, count * step + (step - line.height()) / 2));
        natural = qMax(natural, line.naturalTextWidth());
        ++count;
    }
    layout.endLayout();
    return QSizeF(natural, count * step);
}

QSizeF ParagraphLabel::measure(qreal width) const
{
    sync();
    // A layout of its own, so trying other widths leaves the one used for painting alone.
    QTextLayout layout;
    return layOut(layout, width);
}

QRect ParagraphLabel::textArea() const { return rect() - around(); }

QMargins ParagraphLabel::around() const
{
    const int m = margin();
    return contentsMargins() + QMargins(m, m, m, m);
}

QSize ParagraphLabel::withMargins(const QSizeF& size) const
{
    const QMargins m = around();
    // Rounded up, so a fraction of a pixel neither cuts the text nor forces another wrap.
    return QSize(int(std::ceil(size.width())) + m.left() + m.right(),
                 int(std::ceil(size.height())) + m.top() + m.bottom());
}

QSize ParagraphLabel::sizeHint() const
{
    sync();
    if (!m_hint) {
        // As a plain wrapping label prefers: about 80 characters, narrower while that stays within a few lines.
        const QMargins m = around();
        const qreal wide = qMin(fontMetrics().averageCharWidth() * 80, maximumWidth() - m.left() - m.right());
        const qreal step = lineStep();
        QSizeF size = measure(wide);
        // With wide at 560 and a step of 21, a single line of 300 is measured again at 280, where
        // two lines make 42, so the quarter width is not tried. A line of 200 skips the half and
        // is measured at 140.
        if (size.height() < 4 * step && size.width() > wide / 2) {
            size = measure(wide / 2);
        }
        if (size.height() < 2 * step && size.width() > wide / 4) {
            size = measure(wide / 4);
        }
        m_hint = size;
    }
    return withMargins(*m_hint);
}

QSize ParagraphLabel::minimumSizeHint() const
{
    sync();
    if (!m_minimum) {
        // As narrow as the widest piece that cannot be broken, and as high as the unbroken text.
        m_minimum = QSizeF(measure(0).width(), measure(QWIDGETSIZE_MAX).height());
    }
    return withMargins(*m_minimum);
}

int ParagraphLabel::heightForWidth(int width) const
{
    sync();
    const QMargins m = around();
    const int textWidth = width - m.left() - m.right();
    // Layouts may ask for the same widths repeatedly, so each height is kept until sync() clears
    // them.
    auto known = m_heights.constFind(textWidth);
    if (known == m_heights.constEnd()) {
        known = m_heights.insert(textWidth, measure(textWidth).height());
    }
    return withMargins(QSizeF(0, *known)).height();
}

QTextLayout& ParagraphLabel::shownLayout(QPointF* origin) const
{
    sync();
    const QRect area = textArea();
    // Painting and hit testing share this layout, so a click meets the lines as drawn; they are
    // broken again only for a new width or after sync() has replaced the layout.
    if (m_layoutWidth != area.width()) {
        m_layoutSize = layOut(*m_layout, area.width());
        m_layoutWidth = area.width();
    }
    const Qt::Alignment vertical = alignment() & Qt::AlignVertical_Mask;
    // Centred vertically unless the alignment says top or bottom.
    qreal top = area.top() + (area.height() - m_layoutSize.height()) / 2;
    if (vertical & Qt::AlignTop) {
        top = area.top();
    } else if (vertical & Qt::AlignBottom) {
        // QRect::bottom() is one less than top plus height, hence the + 1.
        top = area.bottom() + 1 - m_layoutSize.height();
    }
    *origin = QPointF(area.left(), top);
    return *m_layout;
}

bool ParagraphLabel::event(QEvent* event)
{
    // The copy keys belong to the selected text before any shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride && selectable()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            // An accepted override arrives as an ordinary key press, which keyPressEvent()
            // handles.
            event->accept();
            return true;
        }
    }
    return QLabel::event(event);
}

void ParagraphLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_syncedFont = QFont();
        // With no layout, sync() rebuilds even if the fonts compare equal. The remembered text
        // stays, and with it the selection.
        m_layout.reset();
        updateGeometry();
    }
}

void ParagraphLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    QPointF origin;
    QTextLayout& layout = shownLayout(&origin);
    QList<QTextLayout::FormatRange> selections;
    // Read after shownLayout(), whose sync() may have reset the selection. A backward drag from 8
    // to 3 gives start 3 and length 5.
    if (m_anchor != m_cursor) {
        QTextLayout::FormatRange range;
        range.start = qMin(m_anchor, m_cursor);
        range.length = qAbs(m_cursor - m_anchor);
        range.format.setBackground(palette().brush(QPalette::Highlight));
        range.format.setForeground(palette().brush(QPalette::HighlightedText));
        selections.append(range);
    }
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, origin, selections);
}

int ParagraphLabel::positionAt(const QPointF& point) const
{
    QPointF origin;
    const QTextLayout& layout = shownLayout(&origin);
    const int count = layout.lineCount();
    if (count == 0) {
        return 0;
    }
    const QPointF local = point - origin;
    // With a step of 21, y = 50 lies in row 2. Points above the text give its start and points
    // below it the end, so a drag past either edge takes in everything on that side.
    const int row = qBound(0, int(std::floor(local.y() / lineStep())), count - 1);
    if (local.y() < 0) {
        return 0;
    }
    if (row == count - 1 && local.y() >= count * lineStep()) {
        return int(m_syncedText.size());
    }
    return layout.lineAt(row).xToCursor(local.x(), QTextLine::CursorBetweenCharacters);
}

void ParagraphLabel::select(int anchor, int cursor)
{
    const int end = int(text().size());
    m_anchor = qBound(0, anchor, end);
    m_cursor = qBound(0, cursor, end);
    update();
}

void ParagraphLabel::selectAll()
{
    // Otherwise a text change not yet noticed would clear this selection at the next sync().
    sync();
    select(0, int(m_syncedText.size()));
}

QString ParagraphLabel::selection() const
{
    sync();
    return m_syncedText.mid(qMin(m_anchor, m_cursor), qAbs(m_cursor - m_anchor));
}

void ParagraphLabel::copy() const
{
    const QString selected = selection();
    if (!selected.isEmpty()) {
        QGuiApplication::clipboard()->setText(selected);
    }
}

void ParagraphLabel::mousePressEvent(QMouseEvent* event)
{
    if (!selectable() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int at = positionAt(event->position());
    // Anchor and cursor meet, so a plain click drops the old selection and fixes where a drag
    // starts.
    select(at, at);
    m_selecting = true;
    event->accept();
}

void ParagraphLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_selecting || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    select(m_anchor, positionAt(event->position()));
    event->accept();
}

void ParagraphLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_selecting || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_selecting = false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Only platforms with a separate mouse selection, such as X11, take this; the ordinary
    // clipboard stays as it was.
    if (clipboard->supportsSelection() && m_anchor != m_cursor) {
        clipboard->setText(selection(), QClipboard::Selection);
    }
    event->accept();
}

void ParagraphLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!selectable() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The word under the pointer.
    const int at = positionAt(event->position());
    // positionAt() has just synced m_syncedText. In "one two" a double click at 5 steps back to 4
    // and on to 7, selecting "two".
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, m_syncedText);
    words.setPosition(at);
    int start = at;
    if (!(words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)) {
        // No earlier boundary gives -1, which becomes the start of the text.
        start = qMax<qsizetype>(0, words.toPreviousBoundary());
    }
    // The search backwards moved the finder, so it is set to the click again.
    words.setPosition(at);
    int end = int(words.toNextBoundary());
    if (end < 0) {
        end = int(m_syncedText.size());
    }
    select(start, end);
    event->accept();
}

void ParagraphLabel::keyPressEvent(QKeyEvent* event)
{
    if (selectable() && event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    if (selectable() && event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return;
    }
    // Other keys travel on to the parent widget.
    event->ignore();
}

void ParagraphLabel::contextMenuEvent(QContextMenuEvent* event)
{
    if (!selectable()) {
        event->ignore();
        return;
    }
    // popup() returns at once, so the menu lives on the heap and deletes itself when closed.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copyAction = menu->addAction(QStringLiteral("复制"), this, &ParagraphLabel::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(m_anchor != m_cursor);
    QAction* all = menu->addAction(QStringLiteral("全选"), this, &ParagraphLabel::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    menu->popup(event->globalPos());
    event->accept();
}

void ParagraphLabel::focusOutEvent(QFocusEvent* event)
{
    // A click elsewhere drops the selection; the context menu and a switch of window keep it.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) {
        select(0, 0);
    }
    // The selection is held here, so QLabel's own focus handling is passed over.
    QWidget::focusOutEvent(event);
}
