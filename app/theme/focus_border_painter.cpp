/*
 * Lets a widget paint itself and then strokes a focus mark on top. eventFilter chooses the mark:
 * the focused text field gets paintFieldBorder, while another focused control that passes
 * showsRing gets paintRing, on itself and on each widget inside it as that one paints. m_painting
 * is set while the widget's own paint runs, so a paint nested in it passes through unmarked.
 */
#include "theme/focus_border_painter.h"

#include "theme/corvanta_theme.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMargins>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

namespace {
constexpr const char* kRingInset = "cvRingInset";
constexpr const char* kRingRadius = "cvRingRadius";
}  // namespace

bool FocusBorderPainter::isTextField(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
           qobject_cast<const QTextEdit*>(widget);
}

bool FocusBorderPainter::showsRing(const QWidget* widget)
{
    // The window marks a focus that the keyboard moved (Tab), as the platform styles do.
    return widget && widget->hasFocus() && widget->isEnabled() && !isTextField(widget) &&
           (widget->focusPolicy() & Qt::TabFocus) && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void FocusBorderPainter::setRingShape(QWidget* widget, const QMargins& inset, qreal radius)
{
    // Both values are read when the ring is painted, so a change shows with the next paint.
    widget->setProperty(kRingInset, QVariant::fromValue(inset));
    widget->setProperty(kRingRadius, radius);
}

bool FocusBorderPainter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Paint || m_painting || !watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* focused = QApplication::focusWidget();
    // Widgets inside the focused one count too: a child is drawn over its parent and would hide
    // the part of the ring beneath it.
    if (!focused || (focused != widget && !focused->isAncestorOf(widget))) {
        return false;
    }
    const bool field = focused == widget && isTextField(widget);
    if (!field && !showsRing(focused)) {
        return false;
    }
    // The widget paints first (background, sheet border, text); the stroke goes on top.
    m_painting = true;
    // Calls the handler directly, past the event filters. Returning true below then keeps Qt from
    // delivering the same paint a second time.
    watched->event(event);
    m_painting = false;
    if (field) {
        paintFieldBorder(widget);
    } else {
        paintRing(focused, widget);
    }
    return true;
}

void FocusBorderPainter::paintFieldBorder(QWidget* field)
{
    QPainter painter(field);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(CorvantaTheme::primary(), kWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen straddles its path, so moving in by half of 1.4, that is 0.7, puts the stroke's outer
    // side on the widget's edge. The radius shrinks to 11.3 to keep the outer corner at 12.
    const qreal half = kWidth / 2;
    painter.drawRoundedRect(QRectF(field->rect()).adjusted(half, half, -half, -half), kRadius - half, kRadius - half);
}

void FocusBorderPainter::paintRing(QWidget* control, QWidget* target)
{
    constexpr qreal ring = 2;
    const QString role = control->property("cvRole").toString();
    const bool filled = qobject_cast<QPushButton*>(control) && role == QLatin1String("filled");
    // Without the property the margins are zero and the box is the whole control.
    QRectF box = QRectF(control->rect()) - control->property(kRingInset).value<QMargins>();
    // Half the height caps the radius, so a control 20 px high gets 10. A radius given by property
    // wins over this and over the tonal one.
    qreal radius = qMin<qreal>(kRadius, box.height() / 2);
    if (const QVariant given = control->property(kRingRadius); given.isValid()) {
        radius = given.toReal();
    } else if (role == QLatin1String("tonal")) {
        radius = 10;
    }
    // Inside the fill of a filled button, on the edge of the others.
    const qreal inset = filled ? 3 : 0;
    // The path runs through the middle of the ring. A filled button has 3 + 1 = 4, so its radius
    // of 12 becomes 8 and the ring covers 3 to 5 px from the edge; the others have 1 and cover 0
    // to 2 px.
    const qreal edge = inset + ring / 2;
    box.adjust(edge, edge, -edge, -edge);
    radius = qMax<qreal>(0, radius - edge);
    QPainter painter(target);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the painter into the control's coordinates. For a child at (10, 5) the shift is (-10,
    // -5), so the child draws just its own part of the ring.
    painter.translate(-QPointF(target->mapTo(control, QPoint(0, 0))));
    painter.setPen(QPen(filled ? QColor(Qt::white) : CorvantaTheme::primary(), ring));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, radius, radius);
}
