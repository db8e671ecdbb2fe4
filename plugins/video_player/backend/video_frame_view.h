#pragma once

#include <QImage>
#include <QVideoFrame>
#include <QWidget>

class QVideoSink;

// Paints the frames of a video sink fitted at their aspect ratio on black. Drawn by the
// widget itself (not a native child window), so grabs and screenshots show the picture.
class VideoFrameView : public QWidget {
    Q_OBJECT
public:
    VideoFrameView(QVideoSink* sink, QWidget* parent);
    Q_DISABLE_COPY(VideoFrameView)

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showFrame(const QVideoFrame& frame);

    QVideoFrame m_frame;
    QImage m_image;
    bool m_converted = true;
};
