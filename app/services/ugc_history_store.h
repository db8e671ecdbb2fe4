#pragma once

#include "services/task_history_store.h"

// The UGC studio's view of the task history: drafts in, drafts out.
class UgcHistoryStore {
public:
    QString newId() const { return TaskHistoryStore::newId(TaskModule::ugc); }
    // With `onlyOverStored`, nothing is written when no record of that id is stored.
    QCoro::Task<UgcDraft> save(UgcDraft draft, std::optional<QString> email, bool onlyOverStored = false);
    QCoro::Task<std::optional<UgcDraft>> load(QString id, std::optional<QString> email);
    // The stored draft of an id, and whether a file of that id is there at all: a damaged
    // file or a record of another module is there without a draft.
    struct Found {
        bool fileExists = false;
        std::optional<UgcDraft> draft;
    };
    QCoro::Task<Found> find(QString id, std::optional<QString> email);

private:
    TaskHistoryStore m_store;
};
