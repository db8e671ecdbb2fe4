#pragma once

#include "models/task_history.h"

#include <QString>
#include <QStringList>

#include <memory>

// What the history list shows and searches of one record, worked out once per listing
// (off the UI thread: a UGC record's draft is parsed for its title, summary and sign).
struct HistoryEntry {
    std::shared_ptr<const TaskHistoryItem> record;
    QString title;
    // "<module label> · <summary>[ · <script language>]".
    QString subLine;
    // The lower-cased text the search looks into.
    QString searchText;
    QStringList previewCandidates;
    bool showsPlay = false;
    char32_t sign = 0;

    const QString& id() const { return record->id(); }
    TaskModule module() const { return record->module(); }
    qint64 updatedAt() const { return record->updatedAt(); }
    bool isPinned() const { return record->isPinned(); }

    static HistoryEntry fromRecord(TaskHistoryItem record);
    // The module's sign; a UGC record's depends on how far its draft got.
    static char32_t signFor(const TaskHistoryItem& record, const std::optional<UgcDraft>& draft);
    // "2024-03-05 09:07" in local time; empty for 0 or less.
    static QString formatTime(qint64 ms);
};
