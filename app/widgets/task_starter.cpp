/*
 * Runs a detached task inside a wrapper coroutine that turns an escaping exception into a log line
 * and, where possible, a notice.
 */
#include "widgets/task_starter.h"

#include "utils/api_errors.h"
#include "widgets/notice_overlay.h"
#include "widgets/screen_context.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>

namespace {

Q_LOGGING_CATEGORY(lcTasks, "corvanta.tasks")

QCoro::Task<> watch(QPointer<QWidget> owner, QPointer<QWidget> host, QCoro::Task<> task)
{
    std::exception_ptr failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    const QString text = ApiErrors::friendly(failure);
    qCWarning(lcTasks).noquote() << "a started task failed:" << text;
    // Either widget may be destroyed while the task is suspended, so both are held by guarded
    // pointers; the log line is written regardless.
    if (owner && host) {
        NoticeOverlay::show(host, text);
    }
}

}  // namespace

void startTask(QWidget* owner, const ScreenContext& context, QCoro::Task<> task)
{
    Q_ASSERT(context.host);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without an
    // awaiter.
    watch(QPointer<QWidget>(owner), QPointer<QWidget>(context.host), std::move(task));
}
