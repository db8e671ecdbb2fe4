#include "widgets/stuck_jobs_cancel.h"

#include "services/api_service.h"
#include "services/auth_user_notifier.h"
#include "widgets/alert_dialog.h"
#include "widgets/screen_context.h"

#include <algorithm>
#include <limits>

QCoro::Task<bool> confirmCancelStuckJobs(const ScreenContext& context)
{
    const QString title = QString::fromUtf8("取消卡住的任务");
    const QString content = QString::fromUtf8(
        "将结束服务器上仍占用名额的 AI 任务，并退回该任务积分。若上游其实还在生成，结果不会再写回本页。确定取消吗？");
    const QList<AlertDialog::Action> actions{{QString::fromUtf8("再等等")},
                                             {QString::fromUtf8("取消任务"), AlertDialog::ActionStyle::Filled}};
    const std::optional<int> pressed = co_await AlertDialog::show(context, title, content, actions);
    co_return pressed == 1;
}

QCoro::Task<std::optional<int>> confirmAndCancelStuckJobs(const ScreenContext& context)
{
    // A copy: the caller's context may go with its screen while the dialog is open.
    const ScreenContext ctx = context;
    if (!co_await confirmCancelStuckJobs(ctx)) {
        co_return std::nullopt;
    }
    const qint64 cancelled = co_await ctx.read(apiServiceProvider).cancelActiveJobs();
    co_await ctx.read(authUserProvider).refresh();
    // The server's count may not fit an int; show the nearest that does.
    co_return int(std::clamp<qint64>(cancelled, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QString stuckJobsCancelledText(int count)
{
    return count < 1 ? QStringLiteral("没有可取消的任务") : QStringLiteral("已取消 %1 个卡住任务").arg(count);
}
