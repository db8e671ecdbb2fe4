/*
 * Keeps the latest valid frame of a sink and paints it. showFrame() stores the frame and marks the
 * image stale; the next paintEvent() converts it and keeps the image for later repaints, such as
 * after a resize.
 */
#include "video_frame_view.h"

#include "video_frame_image.h"

#include <QPainter>
#include <QVideoFrame>
#include <QVideoSink>

VideoFrameView::VideoFrameView(QVideoSink* sink, QWidget* parent) : QWidget(parent)
{
    // Qt no longer clears the background, so paintEvent() has to cover the whole rect.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (sink) {
        connect(sink, &QVideoSink::videoFrameChanged, this, &VideoFrameView::showFrame);
        // The signal tells only of later frames; the current one is fetched here.
        showFrame(sink->videoFrame());
    }
}

void VideoFrameView::showFrame(const QVideoFrame& frame)
{
    if (!frame.isValid()) {
        return;
    }
    // Converted when painted, so a burst of frames costs one conversion per repaint.
    m_frame = frame;
    m_converted = false;
    update();
}

void VideoFrameView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_converted) {
        m_image = videoFrameToImage(m_frame);
        m_converted = true;
    }
    if (m_image.isNull()) {
        return;
    }
    QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), fitted);
    target.moveCenter(rect().center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
}
