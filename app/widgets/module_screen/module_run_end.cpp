/*
 * Closes a run by awaiting the task it is given and only then touching the screen. The screen can
 * be destroyed during a suspension, so each coroutine tests `alive` after its co_await and uses
 * its other references only past that test.
 */
#include "widgets/module_screen/module_run_end.h"

#include "services/auth_user_notifier.h"
#include "utils/api_errors.h"

QCoro::Task<> ModuleRunEnd::saved(QCoro::Task<> save, QPointer<QObject> alive, AuthUserNotifier& auth)
{
    // An exception from the save leaves here, so the user is not read again after a failed save.
    co_await std::move(save);
    if (!alive) {
        co_return;
    }
    co_await auth.refresh();
}

void ModuleRunEnd::showFailure(const std::exception_ptr& failure, std::optional<QString>& error,
                               std::optional<QString>& status, std::optional<double>& progress)
{
    if (!failure) {
        return;
    }
    error = ApiErrors::friendly(failure);
    status.reset();
    progress.reset();
}

QCoro::Task<bool> ModuleRunEnd::ended(QCoro::Task<> body, QPointer<QObject> alive, std::optional<QString>& error,
                                      std::optional<QString>& status, std::optional<double>& progress, bool& busy)
{
    std::exception_ptr failure;
    try {
        co_await std::move(body);
    } catch (...) {
        // Kept rather than handled here, so that success and failure share the test and the busy
        // reset below.
        failure = std::current_exception();
    }
    if (!alive) {
        co_return false;
    }
    showFailure(failure, error, status, progress);
    busy = false;
    co_return true;
}
