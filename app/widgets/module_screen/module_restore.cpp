/*
 * Awaits the draft's stored record and passes it on unchanged, unless the screen was destroyed
 * while the load was suspended.
 */
#include "widgets/module_screen/module_restore.h"

#include "widgets/module_screen/module_draft.h"

QCoro::Task<std::optional<TaskHistoryItem>> ModuleRestore::load(ModuleDraft& draft, QPointer<QObject> alive,
                                                                std::function<void(QString)> showMissing)
{
    std::function<void(const QString&)> missing = [showMissing = std::move(showMissing)](const QString& text) {
        showMissing(text);
    };
    std::optional<TaskHistoryItem> record = co_await draft.restoreRecord(std::move(missing));
    // The QPointer turns null once its object is destroyed, so this must be tested after the
    // co_await.
    if (!alive) {
        co_return std::nullopt;
    }
    co_return record;
}
