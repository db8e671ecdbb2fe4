#include "theme/focus_border_painter.h"

#include "theme/corvanta_theme.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

bool FocusBorderPainter::isTextField(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
           qobject_cast<const QTextEdit*>(widget);
}

bool FocusBorderPainter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Paint || m_painting || !watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->hasFocus() || !isTextField(widget)) {
        return false;
    }
    // The field paints first (background, sheet border, text); the stroke goes on top.
    m_painting = true;
    watched->event(event);
    m_painting = false;
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(CorvantaTheme::primary(), kWidth));
    painter.setBrush(Qt::NoBrush);
    const qreal half = kWidth / 2;
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(half, half, -half, -half), kRadius - half, kRadius - half);
    return true;
}
