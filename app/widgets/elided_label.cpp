/*
 * Wraps and cuts text itself and paints the resulting lines. paragraphs() splits the text at its
 * breaks, layoutLines() turns the parts into lines, and linesFor() keeps the result for painting,
 * height and shownLines(). The cache is keyed by width alone, so a change of text or font has to
 * reset `m_cachedWidth` to -1.
 */
#include "widgets/elided_label.h"

#include <QEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>

#include <cmath>

namespace {

const QChar kEllipsis(0x2026);

// The last line of the label when more text follows it: cut with an ellipsis even where
// what stands on it would fit.
QString endWithEllipsis(const QString& line, const QFontMetrics& fm, int width)
{
    const int mark = fm.horizontalAdvance(kEllipsis);
    // With a width of 100 and a mark of 10, a line of 85 gets the mark added and takes 95. A line
    // of 95 has no room for it and is cut to fit in 90.
    if (fm.horizontalAdvance(line) + mark <= width) {
        return line + kEllipsis;
    }
    const QString cut = fm.elidedText(line, Qt::ElideRight, qMax(0, width - mark));
    return cut.endsWith(kEllipsis) ? cut : cut + kEllipsis;
}

}  // namespace

ElidedLabel::ElidedLabel(const QString& text, int maxLines, QWidget* parent)
    : QWidget(parent), m_text(text), m_maxLines(qMax(1, maxLines)), m_color(palette().color(QPalette::WindowText))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString& text)
{
    m_text = text;
    m_cachedWidth = -1;
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color)
{
    // Colour does not affect the lines, so the cache stays and a repaint is enough.
    m_color = color;
    update();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        // The font the page gives it may come after its text: the room it asks for changes too.
        m_cachedWidth = -1;
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

QStringList ElidedLabel::paragraphs() const
{
    // The pair \r\n comes first in the pattern so that it counts as one break; otherwise it would
    // add an empty line.
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|[\\r\\n\\x{2028}\\x{2029}]"));
    if (m_maxLines == 1) {
        // Words on both sides of a break stay apart.
        static const QRegularExpression run(QStringLiteral("[ \\t]*[\\r\\n\\x{2028}\\x{2029}]+[ \\t]*"));
        QString line = m_text;
        // A whole run of breaks with the blanks around it becomes one space: "a \n\n b" reads "a
        // b".
        line.replace(run, QStringLiteral(" "));
        return {line};
    }
    // Empty parts are kept, so a blank line between two paragraphs uses up one of the allowed
    // lines.
    QStringList parts = m_text.split(breaks);
    // A break at the end starts no line of its own.
    while (parts.size() > 1 && parts.constLast().trimmed().isEmpty()) {
        parts.removeLast();
    }
    return parts;
}

// Holds one width at a time; asking for another width replaces the stored lines.
QStringList ElidedLabel::linesFor(int width, bool* elided) const
{
    if (width != m_cachedWidth) {
        m_cachedLines = layoutLines(width, &m_cachedElided);
        m_cachedWidth = width;
    }
    *elided = m_cachedElided;
    return m_cachedLines;
}

QStringList ElidedLabel::layoutLines(int width, bool* elided) const
{
    QStringList lines;
    *elided = false;
    // Empty text gives no lines at all; heightForWidth() still counts one.
    if (width <= 0 || m_text.isEmpty()) {
        return lines;
    }
    const QFontMetrics fm(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QStringList parts = paragraphs();
    for (qsizetype p = 0; p < parts.size(); ++p) {
        const QString& paragraph = parts[p];
        const bool moreFollows = p + 1 < parts.size();
        if (paragraph.isEmpty()) {
            // A blank paragraph on the last allowed line shows a lone ellipsis if text follows:
            // "a\n\nb" on two lines gives "a" and "…".
            if (lines.size() == m_maxLines - 1) {
                *elided = moreFollows;
                lines << (moreFollows ? QString(kEllipsis) : QString());
                return lines;
            }
            lines << QString();
            continue;
        }
        QTextLayout layout(paragraph, font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (lines.size() == m_maxLines - 1) {
                // On the last allowed line, all that is left of the paragraph is measured, not
                // just what wrapped onto this line; otherwise the overflow would go unnoticed.
                const QString rest = paragraph.mid(line.textStart());
                QString cut = fm.elidedText(rest, Qt::ElideRight, width);
                // The rest fits, but another paragraph is dropped, and the reader must see that:
                // "one\ntwo\nthree" on two lines gives "one" and "two…".
                if (cut == rest && moreFollows) {
                    cut = endWithEllipsis(rest.trimmed(), fm, width);
                }
                *elided = cut != rest;
                lines << cut;
                layout.endLayout();
                return lines;
            }
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    return lines;
}

QStringList ElidedLabel::shownLines() const
{
    bool elided = false;
    return linesFor(width(), &elided);
}

int ElidedLabel::heightForWidth(int width) const
{
    bool elided = false;
    // An empty label stays one line tall, so the page does not jump when text arrives.
    const int count = qMax(1, int(linesFor(width, &elided).size()));
    return count * QFontMetrics(font()).lineSpacing();
}

QSize ElidedLabel::sizeHint() const
{
    // The widest paragraph, rounded up: the lines are laid out at fractional widths, and a
    // hint rounded down would cut a word that fits.
    const QFontMetricsF fm(font());
    qreal widest = 0;
    for (const QString& paragraph : paragraphs()) {
        widest = qMax(widest, fm.horizontalAdvance(paragraph));
    }
    // A widest paragraph of 120.3 asks for 121, one of 950 for 400. The height is that of one
    // line; more lines get their room through heightForWidth().
    return QSize(qMin(int(std::ceil(widest)), 400), QFontMetrics(font()).lineSpacing());
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(20, QFontMetrics(font()).lineSpacing()); }

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(m_color);
    p.setFont(font());
    const QFontMetrics fm(font());
    // Painting is what updates `m_elided`, so isElided() answers for the last paint, not for a
    // text set since.
    const QStringList lines = linesFor(width(), &m_elided);
    // drawText() takes the baseline: with an ascent of 15 and a spacing of 20, the lines stand at
    // 15, 35 and 55.
    int y = fm.ascent();
    for (const QString& line : lines) {
        p.drawText(0, y, line);
        y += fm.lineSpacing();
    }
}
