#pragma once

#include "widgets/screen_context.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>

class QAbstractButton;
class BusyButton;
class ErrorLine;

// An action that runs for a while (submit, refresh, check): while it runs its buttons are
// busy (a spinner) or disabled and a second start is refused, so one press sends one
// request. Its failure goes into the error line (cleared at each start); without an error
// line it becomes the notice.
class BusyAction : public QObject {
    Q_OBJECT

public:
    using Action = std::function<QCoro::Task<>()>;

    BusyAction(QWidget* owner, const ScreenContext& context, Action action);
    Q_DISABLE_COPY(BusyAction)

    // A button that starts the action; a BusyButton shows its spinner while it runs.
    void addButton(QAbstractButton* button);
    // A button that is only disabled while the action runs (another action's).
    void addBlockedButton(QAbstractButton* button);
    void setErrorLine(ErrorLine* line);
    // How a failure reads; ApiErrors::friendly by default.
    void setErrorText(std::function<QString(const std::exception_ptr&)> text);

    bool isBusy() const { return m_busy; }
    // Starts the action; false (and nothing happens) while it runs already.
    bool start();
    // Runs the action and completes when it is done; a failure is shown, not thrown.
    QCoro::Task<bool> run();

Q_SIGNALS:
    void busyChanged(bool busy);
    void failed(const QString& text);

private:
    void setBusy(bool busy);

    QWidget* m_owner;
    ScreenContext m_context;
    Action m_action;
    bool m_busy = false;
    QList<QPointer<QAbstractButton>> m_buttons;
    QList<QPointer<QAbstractButton>> m_blocked;
    QPointer<ErrorLine> m_errorLine;
    std::function<QString(const std::exception_ptr&)> m_errorText;
};
