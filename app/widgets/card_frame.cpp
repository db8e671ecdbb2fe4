#include "widgets/card_frame.h"

#include "theme/shadow_painter.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>

CardFrame::CardFrame(const Style& style, QWidget* parent) : QWidget(parent) { setStyle(style); }

void CardFrame::setStyle(const Style& style)
{
    m_style = style;
    m_shadowMargins = ShadowPainter::extent(style.shadows);
    applyMargins();
    update();
}

void CardFrame::setPadding(const QMargins& padding)
{
    m_padding = padding;
    applyMargins();
}

void CardFrame::applyMargins() { setContentsMargins(m_shadowMargins + m_padding); }

QRect CardFrame::boxRect() const { return rect().marginsRemoved(m_shadowMargins); }

void CardFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = boxRect();
    ShadowPainter::paint(p, box, m_style.radius, m_style.shadows, m_style.fill.alpha() == 255);
    const qreal half = m_style.borderWidth / 2;
    QPainterPath path;
    path.addRoundedRect(box.adjusted(half, half, -half, -half), m_style.radius, m_style.radius);
    p.fillPath(path, m_style.fill);
    if (m_style.borderWidth > 0 && m_style.border.alpha() > 0) {
        p.setPen(QPen(m_style.border, m_style.borderWidth));
        p.drawPath(path);
    }
}
