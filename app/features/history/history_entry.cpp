/*
 * Derives what the list shows and searches from one stored record. The optional draft is parsed
 * once and shared by the title, summary, preview and sign calls. The record itself is moved into
 * shared ownership only after everything has been read from it.
 */
#include "features/history/history_entry.h"

#include "models/ugc_langs.h"
#include "theme/material_icons.h"

#include <QDateTime>

namespace {

QString payloadText(const Json& payload, const char* key) { return json::textOr(payload, key); }

}  // namespace

HistoryEntry HistoryEntry::fromRecord(TaskHistoryItem record)
{
    HistoryEntry entry;
    const std::optional<UgcDraft> draft = record.asUgc();
    entry.title = record.displayTitle(draft);
    const QString summary = record.summary(draft);
    const QString label = TaskModuleX::label(record.module());
    entry.subLine = label + QStringLiteral(" · ") + summary;
    if (draft) {
        entry.subLine += QStringLiteral(" · ") + UgcLangs::label(draft->scriptLang);
    }
    const Json& payload = record.payload();
    // A missing status adds an empty string. Since the parts are joined by spaces, a query can
    // also match across the end of one and the start of the next.
    const QStringList parts{entry.title,
                            summary,
                            record.id(),
                            record.statusLine().value_or(QString()),
                            label,
                            payloadText(payload, "productName"),
                            payloadText(payload, "productDesc"),
                            payloadText(payload, "prompt")};
    entry.searchText = parts.join(QLatin1Char(' ')).toLower();
    entry.previewCandidates = record.previewCandidates(draft);
    entry.showsPlay = record.previewShowsPlay(draft);
    entry.sign = signFor(record, draft);
    // Must stay the last use of `record`: `payload` and the calls above read it before its
    // contents are moved out.
    entry.record = std::make_shared<const TaskHistoryItem>(std::move(record));
    return entry;
}

char32_t HistoryEntry::signFor(const TaskHistoryItem& record, const std::optional<UgcDraft>& draft)
{
    if (record.module() != TaskModule::ugc) {
        return TaskModuleX::icon(record.module());
    }
    // Tested before the steps, so a draft with both steps and a merged URL gets movie_filter.
    if (draft && draft->mergedUrl && !draft->mergedUrl->isEmpty()) {
        return mi::movie_filter;
    }
    if (draft && !draft->steps.isEmpty()) {
        return mi::view_agenda;
    }
    return mi::movie;
}

QString HistoryEntry::formatTime(qint64 ms)
{
    if (ms <= 0) {
        return {};
    }
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}
