/*
 * Runs the confirming work of a dialog as a task started by a click. The click handler and the
 * task share the `running` flag, which drops further clicks until the work has ended.
 */
#include "widgets/confirm_through.h"

#include "core/failures.h"
#include "widgets/notice_overlay.h"
#include "widgets/overlay_dialog.h"
#include "widgets/screen_context.h"
#include "widgets/task_starter.h"

#include <QAbstractButton>
#include <QPointer>

#include <memory>
#include <optional>

namespace {

// Taken by value, because the arguments must last in the coroutine while `work` is awaited.
QCoro::Task<> confirmOnce(QPointer<OverlayDialog> dialog, ScreenContext context, QString failurePrefix,
                          std::function<QCoro::Task<QVariant>()> work, std::shared_ptr<bool> running)
{
    *running = true;
    // Kept so that a failure gives back the caller's setting, not simply true.
    const bool dismissible = dialog->isDismissible();
    dialog->setDismissible(false);
    std::optional<QVariant> value;
    QString failure;
    try {
        value = co_await work();
    } catch (const std::exception& error) {
        failure = failureMessage(error);
    }
    *running = false;
    // The dialog may be gone after the wait; then neither value nor failure is reported.
    if (!dialog) {
        co_return;
    }
    dialog->setDismissible(dismissible);
    if (value) {
        dialog->closeWith(*value);
        co_return;
    }
    showNotice(context, failurePrefix + failure);
}

}  // namespace

void confirmThrough(OverlayDialog* dialog, QAbstractButton* action, const ScreenContext& context, QString failurePrefix,
                    std::function<QCoro::Task<QVariant>()> work)
{
    auto running = std::make_shared<bool>(false);
    QObject::connect(action, &QAbstractButton::clicked, dialog, [dialog, context, failurePrefix, work, running] {
        if (!*running) {
            startTask(dialog, context, confirmOnce(dialog, context, failurePrefix, work, running));
        }
    });
}
