#pragma once

#include "models/task_history.h"
#include "services/task_history_store.h"
#include "support/test_files.h"

#include <QDateTime>
#include <QDir>

namespace testing {

// A stored task record as the module screens leave them, written straight to its file
// so its times stay as given.
inline TaskHistoryItem historyRecord(const QString& id, TaskModule module, qint64 updatedAt, const QString& title,
                                     Json payload = Json::object(), qint64 pinnedAt = 0)
{
    return TaskHistoryItem(id, module, updatedAt, updatedAt, title, std::nullopt, std::nullopt, pinnedAt,
                           std::move(payload));
}

inline void storeRecord(const TaskHistoryItem& record, const std::optional<QString>& email)
{
    writeFile(QDir(TaskHistoryStore::historyDir(email)).filePath(record.id() + QStringLiteral(".json")),
              record.encode());
}

// Epoch milliseconds of a local date and time.
inline qint64 localMs(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

}  // namespace testing
