#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

// An image fitted into the view at first; the wheel zooms around the pointer (1x to 8x
// of the fitted size), a drag pans, a double click fits it again.
class ZoomableImageView : public QWidget {
    Q_OBJECT

public:
    explicit ZoomableImageView(QWidget* parent = nullptr);
    Q_DISABLE_COPY(ZoomableImageView)

    void setImage(const QImage& image);
    bool hasImage() const { return !m_image.isNull(); }
    qreal zoom() const { return m_zoom; }
    QPointF offset() const { return m_offset; }
    // Zooms by `factor` keeping the image point under `at` in place.
    void zoomBy(qreal factor, QPointF at);
    void resetView();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    qreal fitScale() const;
    QRectF imageRect() const;
    void clampOffset();

    QImage m_image;
    qreal m_zoom = 1.0;
    QPointF m_offset;  // of the image centre from the view centre
    std::optional<QPointF> m_dragFrom;
};
