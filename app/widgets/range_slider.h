#pragma once

#include <QWidget>

#include <functional>

// A slider with two thumbs (start and end of a range), each labelled with its value's
// text. Dragging a thumb emits `dragStarted`, then `rangeChanged` on every move, then
// `dragFinished` with the final values. The start stays at or below the end.
class RangeSlider : public QWidget {
    Q_OBJECT

public:
    explicit RangeSlider(QWidget* parent = nullptr);
    Q_DISABLE_COPY(RangeSlider)

    void setMaximum(qint64 maximum);
    qint64 maximum() const { return m_maximum; }
    // Clamped to 0 .. maximum.
    void setValues(qint64 start, qint64 end);
    qint64 start() const { return m_start; }
    qint64 end() const { return m_end; }
    void setLabelText(std::function<QString(qint64)> text);

    // Moves one thumb as a drag would (dragStarted, rangeChanged, dragFinished).
    void dragThumbTo(bool startThumb, qint64 value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void dragStarted();
    void rangeChanged(qint64 start, qint64 end);
    void dragFinished(qint64 start, qint64 end);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF track() const;
    qreal xOf(qint64 value) const;
    qint64 valueAt(qreal x) const;
    void moveThumb(bool startThumb, qint64 value);

    qint64 m_maximum = 1;
    qint64 m_start = 0;
    qint64 m_end = 1;
    std::function<QString(qint64)> m_text;
    enum class Thumb { None, Start, End } m_dragging = Thumb::None;
};
