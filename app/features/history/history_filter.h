#pragma once

#include "features/history/history_entry.h"

#include <QList>
#include <QString>

#include <optional>

// Which records the history list shows: search text, module and time, and the paging of
// the records that pass. Pure and free of widgets, so it runs off the UI thread.
class HistoryFilter {
public:
    enum class Time { all, today, days7, days30 };
    static constexpr int pageSize = 8;

    QString search;
    // None for all modules.
    std::optional<TaskModule> module;
    Time time = Time::all;

    bool operator==(const HistoryFilter&) const = default;

    // Positions in `entries` of the records that pass, in list order. `nowMs` is "now".
    QList<int> passing(const QList<HistoryEntry>& entries, qint64 nowMs) const;
    bool passes(const HistoryEntry& entry, const QString& query, qint64 nowMs) const;

    // 1 when nothing passes, else the passing count over 8, rounded up.
    static int pageCount(int passingCount);
    // `page` held within the pages of `passingCount`.
    static int shownPage(int page, int passingCount);
    // "共 N 条（全部 M）· 第 P/Q 页[ · 置顶 K]".
    static QString statusLine(int passingCount, int allCount, int page, int pinnedCount);
};
