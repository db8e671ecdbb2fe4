/*
 * Turns the outcome of a stuck-job cancel into a change of the error line: the outer optional
 * tells whether to change it, the inner one what it becomes.
 */
#include "widgets/module_screen/stuck_cancel_error.h"

#include "widgets/screen_context.h"
#include "widgets/stuck_jobs_cancel.h"

QCoro::Task<std::optional<std::optional<QString>>> StuckCancelError::run(ScreenContext context)
{
    std::optional<int> count;
    try {
        count = co_await confirmAndCancelStuckJobs(context);
    } catch (...) {
        co_return std::nullopt;
    }
    if (!count) {
        co_return std::nullopt;
    }
    if (*count < 1) {
        co_return std::optional<QString>(QStringLiteral("没有可取消的任务"));
    }
    // The type matters: a plain std::nullopt would empty the outer optional and leave the old
    // error standing.
    co_return std::optional<QString>();
}
