#pragma once

#include <QObject>

class QWidget;

// The app's keyboard rules, the same for every widget (installed on the application by the
// theme): a scroll area is no stop of its own, so Tab and clicks leave the keyboard with the
// controls inside it, and every scroll area round a control that Tab moves to scrolls it into
// sight; a focused button takes Enter and
// Return as it takes Space; and a widget that acts on a click of its own, once marked
// tappable, is a Tab stop that Enter, Return and Space tap as a click does.
class KeyboardAccess : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    Q_DISABLE_COPY(KeyboardAccess)

    static void markTappable(QWidget* widget);
    static bool isTappable(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Scrolls every scroll area round `widget` until it is in sight.
    static void bringIntoView(QWidget* widget);
    // Runs the tap `widget` makes of a left click in its middle.
    static void tap(QWidget* widget);
};
