/*
 * Wraps a coroutine so that it runs once at a time, with its buttons and error display following
 * along. A click goes through start(), which hands run() to startTask; run() can also be awaited
 * directly. Both check the same busy flag, and setBusy() passes its changes on to the buttons and
 * to listeners.
 */
#include "widgets/busy_action.h"

#include "utils/api_errors.h"
#include "widgets/busy_button.h"
#include "widgets/error_line.h"
#include "widgets/notice_overlay.h"
#include "widgets/task_starter.h"

#include <QAbstractButton>

BusyAction::BusyAction(QWidget* owner, const ScreenContext& context, Action action)
    : QObject(owner), m_owner(owner), m_context(context), m_action(std::move(action)),
      m_errorText([](const std::exception_ptr& error) { return ApiErrors::friendly(error); })
{
}

void BusyAction::addButton(QAbstractButton* button)
{
    m_buttons << button;
    connect(button, &QAbstractButton::clicked, this, [this] { start(); });
}

void BusyAction::addBlockedButton(QAbstractButton* button) { m_blocked << button; }

void BusyAction::setErrorLine(ErrorLine* line) { m_errorLine = line; }

void BusyAction::setErrorText(std::function<QString(const std::exception_ptr&)> text) { m_errorText = std::move(text); }

bool BusyAction::start()
{
    if (m_busy) {
        return false;
    }
    // The lambda captures nothing and gets `this` as an argument: arguments are copied into the
    // coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension.
    startTask(m_owner, m_context, [](BusyAction* self) -> QCoro::Task<> { co_await self->run(); }(this));
    return true;
}

QCoro::Task<bool> BusyAction::run()
{
    // False stands for a refused run as well as for a failed one.
    if (m_busy) {
        co_return false;
    }
    // The owner, and this object as its child, may be deleted while the action is awaited.
    QPointer<BusyAction> self(this);
    setBusy(true);
    if (m_errorLine) {
        m_errorLine->clear();
    }
    std::exception_ptr failure;
    try {
        co_await m_action();
    } catch (...) {
        failure = std::current_exception();
    }
    // No member may be touched from here on if the object is gone; the outcome is in a local, so
    // the caller still gets it.
    if (!self) {
        co_return !failure;
    }
    // Comes before the failure is shown, so a handler of failed() can start the action again.
    setBusy(false);
    if (failure) {
        const QString text = m_errorText(failure);
        if (m_errorLine) {
            m_errorLine->showError(text);
        } else {
            showNotice(m_context, text);
        }
        Q_EMIT failed(text);
    }
    co_return !failure;
}

void BusyAction::setBusy(bool busy)
{
    m_busy = busy;
    for (const QPointer<QAbstractButton>& button : std::as_const(m_buttons)) {
        if (auto* busyButton = qobject_cast<BusyButton*>(button.data())) {
            busyButton->setBusy(busy);
        } else if (button) {
            button->setEnabled(!busy);
        }
    }
    for (const QPointer<QAbstractButton>& button : std::as_const(m_blocked)) {
        if (button) {
            button->setEnabled(!busy);
        }
    }
    // Sent after the buttons are set. The end of a run enables them whatever their state was
    // before, so a button that must stay disabled for another reason can be disabled again in
    // reply to this.
    Q_EMIT busyChanged(busy);
}
