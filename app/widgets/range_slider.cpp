/*
 * Draws and drags two thumbs that bound a range of whole numbers from 0 to a maximum. The mouse
 * handlers turn a pixel into a value with valueAt and pass it to moveThumb, while painting goes
 * the other way through xOf; both use the geometry from track. The two values change only in
 * setValues, which keeps them ordered and within range. It emits nothing itself: moveThumb sends
 * rangeChanged, so setting values from code stays silent.
 */
#include "widgets/range_slider.h"

#include "theme/corvanta_theme.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {
constexpr qreal thumbRadius = 8;
constexpr int labelHeight = 18;
constexpr qreal sidePad = 30;  // room for a thumb's label at either end
}  // namespace

RangeSlider::RangeSlider(QWidget* parent) : QWidget(parent)
{
    m_text = [](qint64 value) { return QString::number(value); };
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QSize RangeSlider::sizeHint() const { return QSize(320, labelHeight + 2 * int(thumbRadius) + 8); }
QSize RangeSlider::minimumSizeHint() const { return QSize(120, sizeHint().height()); }

void RangeSlider::setMaximum(qint64 maximum)
{
    // xOf divides by the maximum, so it is at least 1. The values are then clamped again: 20 to 80
    // becomes 20 to 50 when the maximum drops to 50.
    m_maximum = std::max<qint64>(1, maximum);
    setValues(m_start, m_end);
}

void RangeSlider::setValues(qint64 start, qint64 end)
{
    // The start goes first because it is the lower bound for the end: with a maximum of 100, a
    // start of 70 and an end of 30 give 70 to 70.
    m_start = std::clamp<qint64>(start, 0, m_maximum);
    m_end = std::clamp<qint64>(end, m_start, m_maximum);
    update();
}

void RangeSlider::setLabelText(std::function<QString(qint64)> text)
{
    m_text = std::move(text);
    update();
}

QRectF RangeSlider::track() const
{
    const qreal y = labelHeight + thumbRadius + 2;
    // The width is at least 1 because valueAt divides by it, even when the widget is narrower than
    // both side pads.
    return QRectF(sidePad, y - 2, std::max<qreal>(1, width() - 2 * sidePad), 4);
}

qreal RangeSlider::xOf(qint64 value) const
{
    const QRectF t = track();
    return t.left() + t.width() * double(value) / double(m_maximum);
}

qint64 RangeSlider::valueAt(qreal x) const
{
    const QRectF t = track();
    // Positions beyond the track count as its ends. At a widget width of 320 the track is 260
    // wide, so with a maximum of 100, x = 160 gives 0.5 and the value 50.
    const double fraction = std::clamp((x - t.left()) / t.width(), 0.0, 1.0);
    return std::llround(fraction * double(m_maximum));
}

void RangeSlider::moveThumb(bool startThumb, qint64 value)
{
    if (startThumb) {
        // The moving thumb stops at the other one. With 20 to 50, dragging the start to 70 gives
        // 50 to 50; setValues alone would push the end along to 70.
        setValues(std::min(value, m_end), m_end);
    } else {
        setValues(m_start, std::max(value, m_start));
    }
    Q_EMIT rangeChanged(m_start, m_end);
}

void RangeSlider::dragThumbTo(bool startThumb, qint64 value)
{
    if (!isEnabled()) {
        return;
    }
    Q_EMIT dragStarted();
    moveThumb(startThumb, value);
    Q_EMIT dragFinished(m_start, m_end);
}

void RangeSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF t = track();
    const QColor accent = isEnabled() ? CorvantaTheme::primary() : CorvantaTheme::outline();
    painter.setPen(Qt::NoPen);
    painter.setBrush(CorvantaTheme::outlineVariant());
    painter.drawRoundedRect(t, 2, 2);
    painter.setBrush(accent);
    painter.drawRect(QRectF(QPointF(xOf(m_start), t.top()), QPointF(xOf(m_end), t.bottom())));
    painter.setFont(CorvantaTheme::font(11, 600));
    for (qint64 value : {m_start, m_end}) {
        const QPointF centre(xOf(value), t.center().y());
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(accent);
        painter.drawEllipse(centre, thumbRadius, thumbRadius);
        painter.setPen(CorvantaTheme::onSurface());
        const QRectF label(centre.x() - 40, 0, 80, labelHeight);
        painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop, m_text(value));
    }
}

void RangeSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const qreal x = event->position().x();
    // The nearer thumb; at a tie the one the pointer's side favours.
    const qreal toStart = std::abs(x - xOf(m_start));
    const qreal toEnd = std::abs(x - xOf(m_end));
    // When both thumbs stand on one spot, a press to the left takes the start and any other press
    // the end, so they can be pulled apart again.
    const bool start = toStart < toEnd || (toStart == toEnd && x < xOf(m_start));
    m_dragging = start ? Thumb::Start : Thumb::End;
    Q_EMIT dragStarted();
    moveThumb(start, valueAt(x));
}

void RangeSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging != Thumb::None) {
        moveThumb(m_dragging == Thumb::Start, valueAt(event->position().x()));
    }
}

void RangeSlider::mouseReleaseEvent(QMouseEvent*)
{
    // A release without a drag, such as after a right click, must not emit dragFinished.
    if (m_dragging == Thumb::None) {
        return;
    }
    m_dragging = Thumb::None;
    Q_EMIT dragFinished(m_start, m_end);
}
