#pragma once

#include "theme/corvanta_theme.h"

#include <QWidget>

class QPainter;

// A rounded box with a fill, a border and soft shadows it paints itself. The shadows
// need room, so the widget keeps margins around the box (`shadowMargins`) and lays its
// content inside the box with `padding`.
class CardFrame : public QWidget {
    Q_OBJECT

public:
    struct Style {
        QColor fill = CorvantaTheme::surface();
        QColor border = CorvantaTheme::hairline();
        qreal borderWidth = 1;
        qreal radius = 16;
        QList<CorvantaTheme::Shadow> shadows;
    };

    explicit CardFrame(const Style& style, QWidget* parent = nullptr);
    Q_DISABLE_COPY(CardFrame)

    void setStyle(const Style& style);
    const Style& style() const { return m_style; }
    // Space around the box that the shadows take.
    QMargins shadowMargins() const { return m_shadowMargins; }
    // Content margins inside the box.
    void setPadding(const QMargins& padding);
    // The box itself, in widget coordinates.
    QRect boxRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyMargins();
    void paintBox(QPainter& painter) const;
    QString pictureKey(QSize size, qreal ratio) const;

    Style m_style;
    QMargins m_shadowMargins;
    QMargins m_padding;
};
