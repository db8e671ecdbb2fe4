#pragma once

#include "models/task_history.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class ModuleDraft;

// The restore of a module screen that takes its record whole once loaded: none when the
// screen (`alive`) closed meanwhile, when there is no record (`showMissing` gets
// "找不到历史任务：" and the id; a file there that could not be read leaves the screen a new
// task under a new id) or when the record is of another module (ignored: the screen goes on
// as a new task under a new id).
class ModuleRestore {
public:
    static QCoro::Task<std::optional<TaskHistoryItem>> load(ModuleDraft& draft, QPointer<QObject> alive,
                                                            std::function<void(QString)> showMissing);
};
