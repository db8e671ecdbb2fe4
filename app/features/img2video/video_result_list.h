#pragma once

#include "core/json_util.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The stored form of a video screen's result list, shared by both video screens.
namespace VideoResultList {

// "已生成 <n> 条", or none for an empty list.
std::optional<QString> summary(int count);
// A stored list's items as text with the empty ones dropped; anything else gives an empty list.
QStringList stringList(const Json& payload, const char* key);
// A stored string that is not empty, else none.
std::optional<QString> nonEmptyText(const Json& payload, const char* key);
// Whether the payload's own "videoUrl" or "localVideoPath" is set (a record of one result).
bool hasSingleVideo(const Json& payload);

template <typename Result> Json toJson(const QList<Result>& results)
{
    Json list = Json::array();
    for (const Result& result : results) {
        list.push_back(result.toJson());
    }
    return list;
}

// The "results" list (objects only, results without a video dropped, in stored order);
// without a list, the one result that `legacy` makes from a single-result payload.
template <typename Result> QList<Result> parse(const Json& payload, const std::function<Result()>& legacy)
{
    QList<Result> results;
    const Json* list = json::member(payload, "results");
    if (list && list->is_array()) {
        for (const Json& item : *list) {
            if (!item.is_object()) {
                continue;
            }
            Result result = Result::fromJson(item);
            if (result.hasVideo()) {
                results.append(std::move(result));
            }
        }
        return results;
    }
    if (hasSingleVideo(payload)) {
        results.append(legacy());
    }
    return results;
}

}  // namespace VideoResultList
