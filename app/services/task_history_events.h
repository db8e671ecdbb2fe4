#pragma once

#include "models/task_history.h"

#include <QObject>
#include <QString>

// The changes the store makes to a record on its own rather than as a page's save (a late
// download naming its file): a page that shows that record follows them, so it shows what
// the record holds and its saves keep it.
class TaskHistoryEvents : public QObject {
    Q_OBJECT

public:
    static TaskHistoryEvents& instance();
    Q_DISABLE_COPY(TaskHistoryEvents)

Q_SIGNALS:
    // `record` as just written to task `id` in the history folder named `userKey`.
    void patched(const QString& userKey, const QString& id, const TaskHistoryItem& record);

private:
    TaskHistoryEvents() = default;
};
