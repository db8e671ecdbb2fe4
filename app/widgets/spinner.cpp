/*
 * Draws a three-quarter arc that a timer turns from the show event to the hide event, so a hidden
 * spinner causes no repaints.
 */
#include "widgets/spinner.h"

#include <QPainter>

Spinner::Spinner(int size, qreal stroke, const QColor& color, QWidget* parent)
    : QWidget(parent), m_stroke(stroke), m_color(color)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // 8 degrees per 16 ms tick make a full turn in 45 ticks, about 0.72 s.
        m_angle = (m_angle + 8) % 360;
        update();
    });
}

void Spinner::setColor(const QColor& color)
{
    if (color != m_color) {
        m_color = color;
        update();
    }
}

void Spinner::showEvent(QShowEvent*) { m_timer.start(); }
void Spinner::hideEvent(QHideEvent*) { m_timer.stop(); }

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, m_stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Half the pen lies outside the arc's path: a stroke of 3 needs an inset of 2.0.
    const qreal inset = m_stroke / 2 + 0.5;
    // Angles are in sixteenths of a degree, counter-clockwise; the minus sign turns the ring
    // clockwise.
    p.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -m_angle * 16, 270 * 16);
}
