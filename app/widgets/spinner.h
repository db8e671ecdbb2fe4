/*
 * Declares a fixed-size ring, transparent to the mouse, whose own timer advances the angle that
 * the paint event reads.
 */
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// A small indeterminate progress ring.
class Spinner : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(int size, qreal stroke, const QColor& color, QWidget* parent = nullptr);
    Q_DISABLE_COPY(Spinner)

    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer m_timer;
    // Rotation in whole degrees, kept from 0 to 359.
    int m_angle = 0;
    qreal m_stroke;
    QColor m_color;
};
