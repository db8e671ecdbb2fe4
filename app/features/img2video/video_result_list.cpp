/*
 * Turns members of a stored JSON payload into Qt values and words the result count; the list and
 * string readers answer a missing or wrongly typed member with an empty list or none.
 */
#include "features/img2video/video_result_list.h"

namespace VideoResultList {

std::optional<QString> summary(int count)
{
    if (count <= 0) {
        return std::nullopt;
    }
    return QStringLiteral("已生成 %1 条").arg(count);
}

QStringList stringList(const Json& payload, const char* key)
{
    QStringList items;
    const Json* list = json::member(payload, key);
    if (!list || !list->is_array()) {
        return items;
    }
    for (const Json& item : *list) {
        // A JSON null counts as empty text: a list of "a", null, "" and "b" gives "a" and "b".
        const QString text = item.is_null() ? QString() : json::textForm(item);
        if (!text.isEmpty()) {
            items.append(text);
        }
    }
    return items;
}

std::optional<QString> nonEmptyText(const Json& payload, const char* key)
{
    const Json* value = json::member(payload, key);
    // A stored number gives none here, while stringList() turns it into text.
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    const QString text = json::textForm(*value);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

bool hasSingleVideo(const Json& payload)
{
    return !json::textOr(payload, "videoUrl").isEmpty() || !json::textOr(payload, "localVideoPath").isEmpty();
}

}  // namespace VideoResultList
