#pragma once

#include "services/task_history_store.h"

// The UGC studio's view of the task history: drafts in, drafts out.
class UgcHistoryStore {
public:
    QString newId() const { return TaskHistoryStore::newId(TaskModule::ugc); }
    QCoro::Task<UgcDraft> save(UgcDraft draft, std::optional<QString> email);
    QCoro::Task<std::optional<UgcDraft>> load(QString id, std::optional<QString> email);

private:
    TaskHistoryStore m_store;
};
