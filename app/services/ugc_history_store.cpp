/*
 * Forwards drafts to a TaskHistoryStore, moving the arguments along, and has find turn the stored
 * record into a draft.
 */
#include "services/ugc_history_store.h"

QCoro::Task<UgcDraft> UgcHistoryStore::save(UgcDraft draft, std::optional<QString> email, bool onlyOverStored)
{
    co_return co_await m_store.saveUgc(std::move(draft), std::move(email), onlyOverStored);
}

QCoro::Task<std::optional<UgcDraft>> UgcHistoryStore::load(QString id, std::optional<QString> email)
{
    co_return co_await m_store.loadUgc(std::move(id), std::move(email));
}

QCoro::Task<UgcHistoryStore::Found> UgcHistoryStore::find(QString id, std::optional<QString> email)
{
    const TaskHistoryStore::Found found = co_await m_store.find(std::move(id), std::move(email));
    // The file flag passes through unchanged, so an empty draft alone doesn't show that the id is
    // free.
    co_return Found{found.fileExists, found.record ? found.record->asUgc() : std::nullopt};
}
