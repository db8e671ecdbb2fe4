#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Keeps the keyboard where the user left it while the control they used is busy.
//
// Qt hands the focus of a control that becomes disabled or hidden to the next control of
// the focus chain, and every scroll area on the way scrolls the page to it: a click on a
// button that disables itself while its work runs would put the caret in another field,
// further down the page. The widgets where those focus walks end (the app's root view, a
// dialog) ask `holdFocus` first. The focus then waits on the control's nearest usable
// ancestor, where keys do nothing, and the walk stops before any scroll area follows it;
// once the control is usable again the focus goes back to it, unless the user has put the
// focus elsewhere meanwhile.
class FocusKeeper : public QObject {
    Q_OBJECT

public:
    Q_DISABLE_COPY(FocusKeeper)

    // For the focus walk of `root` (its focusNextPrevChild): when the focus sits on a
    // control inside `root` that is no longer usable, parks it and gives true, and the walk
    // must end there, reporting that it moved nothing (false). False for a walk the user
    // asked for (Tab).
    static bool holdFocus(QWidget* root);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FocusKeeper(QObject* parent);
    static FocusKeeper& instance();

    void park(QWidget* focused, QWidget* holder);
    void forget();

    QPointer<QWidget> m_control;
    QPointer<QWidget> m_holder;
};
