/*
 * Shows an image centred in the widget, with wheel zoom, dragging and a double click to reset. The
 * whole view state is m_zoom, relative to the fitted size, and m_offset, the shift of the image's
 * centre from the widget's. Input handlers change these two, clampOffset() limits the shift, and
 * painting derives the rectangle from them through imageRect().
 */
#include "widgets/zoomable_image_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace {
constexpr qreal maxZoom = 8.0;
}

ZoomableImageView::ZoomableImageView(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::OpenHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ZoomableImageView::setImage(const QImage& image)
{
    m_image = image;
    resetView();
}

void ZoomableImageView::resetView()
{
    m_zoom = 1.0;
    m_offset = {};
    update();
}

// An image of 4000x3000 in a view of 800x800 gets min(1, 0.2, 0.27) = 0.2; one of 300x200 keeps 1.
qreal ZoomableImageView::fitScale() const
{
    if (m_image.isNull() || width() <= 0 || height() <= 0) {
        return 1.0;
    }
    // Small pictures stay at their own size; large ones fit the view.
    return std::min({1.0, qreal(width()) / m_image.width(), qreal(height()) / m_image.height()});
}

QRectF ZoomableImageView::imageRect() const
{
    const qreal scale = fitScale() * m_zoom;
    const QSizeF size(m_image.width() * scale, m_image.height() * scale);
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + m_offset;
    return QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
}

// The limit is half of what overhangs: an image shown 1000 wide in a view of 600 may shift 200
// either way. One that fits has a limit of 0 and stays centred.
void ZoomableImageView::clampOffset()
{
    const QRectF shown = imageRect();
    // The image may be moved until its edge reaches the view's centre line, no further.
    const qreal limitX = std::max(0.0, (shown.width() - width()) / 2.0);
    const qreal limitY = std::max(0.0, (shown.height() - height()) / 2.0);
    m_offset.setX(std::clamp(m_offset.x(), -limitX, limitX));
    m_offset.setY(std::clamp(m_offset.y(), -limitY, limitY));
}

void ZoomableImageView::zoomBy(qreal factor, QPointF at)
{
    if (m_image.isNull()) {
        return;
    }
    const qreal next = std::clamp(m_zoom * factor, 1.0, maxZoom);
    // The ratio after clamping, not `factor`: at the zoom limit it is 1 and the image does not
    // drift. For a pointer 100 right of the centre and a ratio of 1.2, the offset moves by -20,
    // which cancels the point's move from 100 to 120.
    const qreal applied = next / m_zoom;
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + m_offset;
    // Keep the point under the pointer where it is.
    m_offset += (centre - at) * (applied - 1.0);
    m_zoom = next;
    clampOffset();
    update();
}

void ZoomableImageView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(imageRect(), m_image);
}

void ZoomableImageView::wheelEvent(QWheelEvent* event)
{
    const qreal steps = event->angleDelta().y() / 120.0;
    if (steps != 0) {
        zoomBy(std::pow(1.2, steps), event->position());
    }
    event->accept();
}

void ZoomableImageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragFrom = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void ZoomableImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragFrom) {
        m_offset += event->position() - *m_dragFrom;
        // Moved along with each event, so every step adds only the newest distance.
        m_dragFrom = event->position();
        clampOffset();
        update();
    }
}

void ZoomableImageView::mouseReleaseEvent(QMouseEvent*)
{
    m_dragFrom.reset();
    setCursor(Qt::OpenHandCursor);
}

void ZoomableImageView::mouseDoubleClickEvent(QMouseEvent*) { resetView(); }
