/*
 * Draws a navigation tile whose colours follow one number, m_blend, from 0 (idle) to 1 (selected).
 * setSelected picks the target, the animation moves m_blend towards it and asks for a repaint at
 * each step, and paintEvent derives fill, outline and ink from the value it finds. Hover is a
 * separate flag that changes the fill only while the tile is not fully selected.
 */
#include "features/shell/rail_tile.h"

#include "theme/corvanta_theme.h"
#include "theme/focus_border_painter.h"
#include "theme/material_icons.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>

namespace {
// The tile's box within its rectangle.
const QMargins kBoxInset(4, 2, 4, 2);
constexpr qreal kBoxRadius = 14;

QColor mix(const QColor& a, const QColor& b, qreal t)
{
    // Linear in each channel, alpha included: from alpha 0.04 to 1 with t = 0.25 the result is
    // 0.28.
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}
}  // namespace

RailTile::RailTile(char32_t icon, const QString& label, QWidget* parent) : QAbstractButton(parent), m_icon(icon)
{
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    FocusBorderPainter::setRingShape(this, kBoxInset, kBoxRadius);
    m_animation.setDuration(180);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_blend = v.toReal();
        update();
    });
}

void RailTile::setSelected(bool selected)
{
    if (selected == m_selected) {
        return;
    }
    m_selected = selected;
    m_animation.stop();
    // A hidden tile takes its end state at once, so no fade is left to play when it is shown.
    if (!isVisible()) {
        m_blend = selected ? 1 : 0;
        update();
        return;
    }
    // Starting from the present blend avoids a jump: a tile deselected at 0.6 fades from 0.6 to 0.
    m_animation.setStartValue(m_blend);
    m_animation.setEndValue(selected ? 1.0 : 0.0);
    m_animation.start();
}

QSize RailTile::sizeHint() const { return QSize(80, 58); }

void RailTile::enterEvent(QEnterEvent*)
{
    m_hover = true;
    update();
}

void RailTile::leaveEvent(QEvent*)
{
    m_hover = false;
    update();
}

void RailTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()) - QMarginsF(kBoxInset);
    QPainterPath path;
    path.addRoundedRect(box, kBoxRadius, kBoxRadius);
    QColor fill = CorvantaTheme::withOpacity(CorvantaTheme::primaryContainer(), m_blend);
    if (m_hover && m_blend < 1) {
        fill = mix(CorvantaTheme::withOpacity(CorvantaTheme::onSurface(), 0.04), CorvantaTheme::primaryContainer(),
                   m_blend);
    }
    p.fillPath(path, fill);
    if (m_blend > 0) {
        p.setPen(QPen(CorvantaTheme::withOpacity(CorvantaTheme::primary(), 0.22 * m_blend), 1));
        p.drawPath(path);
    }
    const QColor ink = mix(CorvantaTheme::muted(), CorvantaTheme::onPrimaryContainer(), m_blend);
    p.setPen(ink);
    p.setFont(MaterialIcons::font(22));
    p.drawText(QRectF(0, box.top() + 6, width(), 24), Qt::AlignCenter, MaterialIcons::glyph(m_icon));
    // The weight follows m_selected, so it switches at once while the colours are still fading.
    p.setFont(CorvantaTheme::font(11, m_selected ? 800 : 600));
    p.drawText(QRectF(2, box.top() + 32, width() - 4, 18), Qt::AlignHCenter | Qt::AlignTop,
               p.fontMetrics().elidedText(text(), Qt::ElideRight, width() - 4));
}
