#include "widgets/focus_keeper.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

bool usable(const QWidget* widget) { return widget->isEnabled() && widget->isVisible(); }

bool holdsFocus(const QWidget* widget) { return widget && widget->window()->focusWidget() == widget; }

}  // namespace

FocusKeeper::FocusKeeper(QObject* parent) : QObject(parent) {}

FocusKeeper& FocusKeeper::instance()
{
    // One for the application, owned by it: there is one keyboard focus.
    static QPointer<FocusKeeper> keeper;
    if (!keeper) {
        keeper = new FocusKeeper(qApp);
    }
    return *keeper;
}

bool FocusKeeper::holdFocus(QWidget* root)
{
    // The window's own record of its focus: the walk runs also while the window is inactive.
    QWidget* focused = root ? root->window()->focusWidget() : nullptr;
    if (!focused || focused == root || !root->isAncestorOf(focused) || usable(focused)) {
        return false;
    }
    QWidget* holder = focused->parentWidget();
    while (holder != root && !usable(holder)) {
        holder = holder->parentWidget();
    }
    if (!usable(holder)) {
        return false;
    }
    instance().park(focused, holder);
    return true;
}

void FocusKeeper::park(QWidget* focused, QWidget* holder)
{
    // A holder that became unusable in turn passes the wait on; the control stays the user's.
    if (focused != m_holder || !m_control) {
        forget();
        m_control = focused;
        m_control->installEventFilter(this);
    }
    if (m_holder) {
        m_holder->removeEventFilter(this);
    }
    m_holder = holder;
    m_holder->installEventFilter(this);
    holder->setFocus(Qt::OtherFocusReason);
}

void FocusKeeper::forget()
{
    if (m_control) {
        m_control->removeEventFilter(this);
    }
    if (m_holder) {
        m_holder->removeEventFilter(this);
    }
    m_control = nullptr;
    m_holder = nullptr;
}

bool FocusKeeper::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool controlBack = watched == m_control && (type == QEvent::EnabledChange || type == QEvent::Show);
    // The holder gets the focus back from a dialog that opened meanwhile.
    const bool holderBack = watched == m_holder && type == QEvent::FocusIn;
    if ((controlBack || holderBack) && m_control && usable(m_control) && holdsFocus(m_holder)) {
        QPointer<QWidget> control = m_control;
        QPointer<QWidget> holder = m_holder;
        forget();
        if (holderBack) {
            // Not from inside the holder's own focus change.
            QTimer::singleShot(0, control, [control, holder] {
                if (control && usable(control) && holdsFocus(holder)) {
                    control->setFocus(Qt::OtherFocusReason);
                }
            });
        } else {
            control->setFocus(Qt::OtherFocusReason);
        }
    }
    return QObject::eventFilter(watched, event);
}
