/*
 * Reduces a listing to the positions that pass, then derives paging and the status text from their
 * count. The query is trimmed and lower-cased once per pass, and passes() relies on that because
 * it compares it directly with the lower-cased searchText. Pages count from 0 here and from 1 in
 * the status text.
 */
#include "features/history/history_filter.h"

#include <QDateTime>

namespace {
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
}

QList<int> HistoryFilter::passing(const QList<HistoryEntry>& entries, qint64 nowMs) const
{
    const QString query = search.trimmed().toLower();
    QList<int> out;
    for (int i = 0; i < entries.size(); ++i) {
        if (passes(entries[i], query, nowMs)) {
            out.append(i);
        }
    }
    return out;
}

bool HistoryFilter::passes(const HistoryEntry& entry, const QString& query, qint64 nowMs) const
{
    if (!query.isEmpty() && !entry.searchText.contains(query)) {
        return false;
    }
    if (module && *module != entry.module()) {
        return false;
    }
    if (time == Time::all) {
        return true;
    }
    const qint64 at = entry.updatedAt();
    // A record without a valid time passes only when no time limit is set.
    if (at <= 0) {
        return false;
    }
    if (time == Time::today) {
        return QDateTime::fromMSecsSinceEpoch(at).toLocalTime().date() ==
               QDateTime::fromMSecsSinceEpoch(nowMs).toLocalTime().date();
    }
    // Whole days between them, truncated; a time after now passes.
    const qint64 days = (nowMs - at) / kDayMs;
    // At 7 days 23 hours the quotient is 7 and days7 passes; at exactly 8 days it fails.
    return days < (time == Time::days7 ? 8 : 31);
}

int HistoryFilter::pageCount(int passingCount)
{
    return passingCount <= 0 ? 1 : (passingCount + pageSize - 1) / pageSize;
}

// pageCount() is at least 1, so the upper bound never drops below 0.
int HistoryFilter::shownPage(int page, int passingCount) { return qBound(0, page, pageCount(passingCount) - 1); }

QString HistoryFilter::statusLine(int passingCount, int allCount, int page, int pinnedCount)
{
    // With nothing passing, the text shows page 0 of 1.
    const int shown = passingCount == 0 ? 0 : shownPage(page, passingCount) + 1;
    QString line = QStringLiteral("共 %1 条（全部 %2）· 第 %3/%4 页")
                       .arg(passingCount)
                       .arg(allCount)
                       .arg(shown)
                       .arg(pageCount(passingCount));
    if (pinnedCount > 0) {
        line += QStringLiteral(" · 置顶 %1").arg(pinnedCount);
    }
    return line;
}
