/*
 * Acts on three kinds of event ahead of the widget that gets them: polish takes scroll areas out
 * of the focus chain, a focus gained by Tab scrolls the widget into view, and Enter or Space
 * becomes a click. Polish and focus events always go on to the widget; a key that was used stops
 * here.
 */
#include "theme/keyboard_access.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>

namespace {

constexpr const char* kTappable = "cvTappable";

bool isEnter(const QKeyEvent* key)
{
    // Enter on the number pad carries the keypad modifier, so that one is ignored. With Ctrl,
    // Shift or Alt held the key is left to the widget.
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool isSpace(const QKeyEvent* key) { return key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier; }

}  // namespace

void KeyboardAccess::markTappable(QWidget* widget)
{
    widget->setProperty(kTappable, true);
    // Tab focus only, so a mouse click on the widget doesn't move the keyboard focus to it.
    widget->setFocusPolicy(Qt::TabFocus);
}

bool KeyboardAccess::isTappable(const QWidget* widget) { return widget->property(kTappable).toBool(); }

void KeyboardAccess::bringIntoView(QWidget* widget)
{
    // Each scroll area round it, inner first: Tab may come in from outside all of them.
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            area->ensureWidgetVisible(widget, 8, 8);
        }
    }
}

void KeyboardAccess::tap(QWidget* widget)
{
    // The widgets act on the release, as on a click that ends on them.
    const QPointF at = QRectF(widget->rect()).center();
    // No press is sent before it, so a widget that waits for one won't react. The button list is
    // empty because the left button is already up at a release.
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

bool KeyboardAccess::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Polish) {
        if (auto* area = qobject_cast<QScrollArea*>(watched)) {
            area->setFocusPolicy(Qt::NoFocus);
        }
        return false;
    }
    if (type == QEvent::FocusIn && watched->isWidgetType()) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Focus gained by a click or from code doesn't scroll, so the page stays still under the
        // mouse.
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
            bringIntoView(static_cast<QWidget*>(watched));
        }
        return false;
    }
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    const auto* key = static_cast<const QKeyEvent*>(event);
    // Qt offers a key that a child ignored to its parents. The focus test keeps Enter in a field
    // inside a tappable card from tapping the card.
    if (!widget->hasFocus() || !widget->isEnabled()) {
        return false;
    }
    auto* button = qobject_cast<QAbstractButton*>(widget);
    // Buttons handle Space themselves, so only Enter is taken for them, even if one is marked
    // tappable.
    const bool takes = button ? isEnter(key) : isTappable(widget) && (isEnter(key) || isSpace(key));
    if (!takes) {
        return false;
    }
    // Acts once per press: holding Enter sends repeats, which are swallowed without another click.
    // The release is swallowed too, so neither half of the key reaches the widget or its parents.
    if (type == QEvent::KeyPress && !key->isAutoRepeat()) {
        if (button) {
            button->click();
        } else {
            tap(widget);
        }
    }
    return true;
}
