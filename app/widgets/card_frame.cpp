#include "widgets/card_frame.h"

#include "theme/focus_border_painter.h"

#include "theme/shadow_painter.h"
#include "widgets/cached_picture.h"

#include <QLayout>
#include <QPaintEvent>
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

void CardFrame::applyMargins()
{
    setContentsMargins(m_shadowMargins + m_padding);
    // A card that takes the keyboard rings its box, not the room of its shadows.
    FocusBorderPainter::setRingShape(this, m_shadowMargins, m_style.radius);
}

QRect CardFrame::boxRect() const { return rect().marginsRemoved(m_shadowMargins); }

QString CardFrame::pictureKey(QSize size, qreal ratio) const
{
    QString key = QStringLiteral("cv-card:%1x%2@%3|%4|%5|%6|%7")
                      .arg(size.width())
                      .arg(size.height())
                      .arg(ratio)
                      .arg(m_style.fill.rgba())
                      .arg(m_style.border.rgba())
                      .arg(m_style.borderWidth)
                      .arg(m_style.radius);
    for (const CorvantaTheme::Shadow& shadow : m_style.shadows) {
        key += QStringLiteral("|%1,%2,%3,%4")
                   .arg(shadow.color.rgba())
                   .arg(shadow.offset.x())
                   .arg(shadow.offset.y())
                   .arg(shadow.blurRadius);
    }
    return key;
}

void CardFrame::paintBox(QPainter& p) const
{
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

void CardFrame::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    // Cards of one grid or list share a size and style: the box is drawn once and then
    // copied, as a scrolling grid repaints every card on every step. Large panels are
    // drawn directly rather than held in the cache.
    constexpr int kMaxCachedArea = 640 * 640;
    if (width() * height() > kMaxCachedArea) {
        paintBox(p);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QString key = pictureKey(size(), ratio);
    const QPixmap picture = cachedPicture(key, size(), ratio, [this](QPainter& painter) { paintBox(painter); });
    // One rectangle at a time: under a clip of one rectangle the picture is blended whole,
    // where a clip of many (a backdrop redrawn around the card) takes it span by span.
    for (const QRect& part : event->region()) {
        p.setClipRect(part);
        drawCachedPicture(p, picture);
    }
}
