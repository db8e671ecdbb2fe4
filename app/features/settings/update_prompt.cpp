/*
 * Waits for the update check, then shows a notice or a dialog, and opens the download when the
 * user agrees. It ends quietly if the check gave no info or the widgets it needs are gone.
 */
#include "features/settings/update_prompt.h"

#include "core/app_config.h"
#include "features/settings/corvanta_web.h"
#include "services/update_service.h"
#include "widgets/alert_dialog.h"
#include "widgets/notice_overlay.h"
#include "widgets/screen_context.h"

#include <QPointer>
#include <QWidget>

QCoro::Task<> promptUpdateIfAvailable(const ScreenContext& context, QWidget* asker)
{
    // Copies: the caller may be gone when the check answers.
    const ScreenContext ctx = context;
    // Both pointers are taken before the wait, so they turn null if their widget is destroyed
    // meanwhile.
    QPointer<QWidget> shown(asker);
    QPointer<QWidget> host(ctx.host);
    const std::optional<AppUpdateInfo> info = co_await ctx.read(updateServiceProvider).checkForUpdate();
    if (!host || !shown || !shown->isVisible() || !info) {
        co_return;
    }
    if (!info->updateAvailable) {
        showNotice(ctx, QString::fromUtf8("已是最新版本"), 4000);
        co_return;
    }
    const QString title = QString::fromUtf8("发现新版本 ") + info->latest;
    const QString content = !info->notes.isEmpty()
                                ? info->notes
                                : QString::fromUtf8("当前版本 ") + info->current.value_or(AppConfig::version());
    const QList<AlertDialog::Action> actions{{QString::fromUtf8("稍后")},
                                             {QString::fromUtf8("下载更新"), AlertDialog::ActionStyle::Filled}};
    const std::optional<int> pressed = co_await AlertDialog::show(ctx, title, content, actions);
    // The number is the index in actions: 0 is 稍后, 1 is 下载更新. An empty optional also differs from
    // 1 and ends here.
    if (pressed != 1) {
        co_return;
    }
    QString url = info->url;
    // A url such as "/dl/app" is appended to apiBase() as it stands; no slash is put between them.
    if (!url.startsWith(QLatin1String("http"))) {
        url = AppConfig::apiBase() + url;
    }
    launchUrlIfPossible(QUrl(url));
}
