#include "widgets/module_screen/module_restore.h"

#include "services/task_history_store.h"
#include "widgets/module_screen/module_draft.h"

QCoro::Task<std::optional<TaskHistoryItem>> ModuleRestore::load(ModuleDraft& draft, QPointer<QObject> alive,
                                                                std::function<void(QString)> showMissing)
{
    const TaskModule module = draft.module();
    const QString id = draft.id();
    std::optional<TaskHistoryItem> record = co_await draft.load();
    if (!alive) {
        co_return std::nullopt;
    }
    if (!record) {
        showMissing(QStringLiteral("找不到历史任务：") + id);
        co_return std::nullopt;
    }
    if (record->module() != module) {
        // A new task of its own: saving under the given id would overwrite the other record.
        draft.setId(TaskHistoryStore::newId(module));
        co_return std::nullopt;
    }
    draft.setId(record->id());
    co_return record;
}
