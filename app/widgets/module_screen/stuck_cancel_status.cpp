/*
 * Awaits the stuck-job cancel and reports the number it gives to a callback.
 */
#include "widgets/module_screen/stuck_cancel_status.h"

#include "widgets/stuck_jobs_cancel.h"

QCoro::Task<> StuckCancelStatus::run(ScreenContext context, QPointer<QObject> alive, std::function<void(int)> cancelled)
{
    std::optional<int> count;
    try {
        count = co_await confirmAndCancelStuckJobs(context);
    } catch (const std::exception&) {
        co_return;
    }
    // `count` tests only for a value, so 0 cancelled jobs are reported too.
    if (alive && count) {
        cancelled(*count);
    }
}
