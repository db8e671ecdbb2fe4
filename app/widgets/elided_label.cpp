#include "widgets/elided_label.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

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
    m_color = color;
    update();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        m_cachedWidth = -1;
    }
    QWidget::changeEvent(event);
}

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
    if (width <= 0 || m_text.isEmpty()) {
        return lines;
    }
    const QFontMetrics fm(font());
    QTextLayout layout(m_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        if (lines.size() == m_maxLines - 1) {
            const QString rest = m_text.mid(line.textStart());
            const QString cut = fm.elidedText(rest, Qt::ElideRight, width);
            *elided = cut != rest;
            lines << cut;
            break;
        }
        lines << m_text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

int ElidedLabel::heightForWidth(int width) const
{
    bool elided = false;
    const int count = qMax(1, int(linesFor(width, &elided).size()));
    return count * QFontMetrics(font()).lineSpacing();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(qMin(fm.horizontalAdvance(m_text), 400), fm.lineSpacing());
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(20, QFontMetrics(font()).lineSpacing()); }

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(m_color);
    p.setFont(font());
    const QFontMetrics fm(font());
    const QStringList lines = linesFor(width(), &m_elided);
    int y = fm.ascent();
    for (const QString& line : lines) {
        p.drawText(0, y, line);
        y += fm.lineSpacing();
    }
}
