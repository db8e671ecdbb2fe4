#include "theme/focus_border_painter.h"

#include "theme/corvanta_theme.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

bool FocusBorderPainter::isTextField(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
           qobject_cast<const QTextEdit*>(widget);
}

bool FocusBorderPainter::showsButtonRing(const QWidget* widget)
{
    // The window marks a focus that the keyboard moved (Tab), as the platform styles do.
    return qobject_cast<const QPushButton*>(widget) && widget->hasFocus() && widget->isEnabled() &&
           widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

bool FocusBorderPainter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Paint || m_painting || !watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    const bool field = widget->hasFocus() && isTextField(widget);
    if (!field && !showsButtonRing(widget)) {
        return false;
    }
    // The widget paints first (background, sheet border, text); the stroke goes on top.
    m_painting = true;
    watched->event(event);
    m_painting = false;
    if (field) {
        paintFieldBorder(widget);
    } else {
        paintButtonRing(widget);
    }
    return true;
}

void FocusBorderPainter::paintFieldBorder(QWidget* field)
{
    QPainter painter(field);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(CorvantaTheme::primary(), kWidth));
    painter.setBrush(Qt::NoBrush);
    const qreal half = kWidth / 2;
    painter.drawRoundedRect(QRectF(field->rect()).adjusted(half, half, -half, -half), kRadius - half, kRadius - half);
}

void FocusBorderPainter::paintButtonRing(QWidget* button)
{
    constexpr qreal ring = 2;
    const bool filled = button->property("cvRole").toString() == QLatin1String("filled");
    // Inside the fill of a filled button, on the edge of the others.
    const qreal inset = filled ? 3 : 0;
    const qreal radius = (button->property("cvRole").toString() == QLatin1String("tonal") ? 10 : 12) - inset;
    QPainter painter(button);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(filled ? QColor(Qt::white) : CorvantaTheme::primary(), ring));
    painter.setBrush(Qt::NoBrush);
    const qreal edge = inset + ring / 2;
    painter.drawRoundedRect(QRectF(button->rect()).adjusted(edge, edge, -edge, -edge), radius - ring / 2,
                            radius - ring / 2);
}
