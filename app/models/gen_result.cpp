/*
 * Converts one image record to and from JSON and makes its id. Both directions share the same
 * eight keys, so a key renamed in one must be renamed in the other.
 */
#include "models/gen_result.h"

#include <QRandomGenerator>

QString GenResult::newId(qint64 nowMs)
{
    // bounded() excludes its limit. With nowMs 1000 and a random value of 255 the id is
    // "r-1000-ff".
    const quint32 random = QRandomGenerator::global()->bounded(65535u);
    return QStringLiteral("r-%1-%2").arg(nowMs).arg(random, 0, 16);
}

Json GenResult::toJson() const
{
    Json map = Json::object();
    map["id"] = json::toStd(id);
    map["createdAt"] = createdAt;
    map["aspectRatio"] = json::toStd(aspectRatio);
    map["resolution"] = json::toStd(resolution);
    map["imageUrl"] = json::fromOptional(imageUrl);
    map["localPath"] = json::fromOptional(localPath);
    map["note"] = json::fromOptional(note);
    map["prompt"] = json::toStd(prompt);
    return map;
}

GenResult GenResult::fromJson(const Json& map)
{
    GenResult result;
    result.id = json::textOr(map, "id");
    result.createdAt = json::timeMember(map, "createdAt");
    // The fallbacks repeat the defaults of the struct, which these assignments overwrite.
    result.aspectRatio = json::textOr(map, "aspectRatio", QStringLiteral("9:16"));
    result.resolution = json::textOr(map, "resolution", QStringLiteral("1K"));
    result.imageUrl = json::optionalText(map, "imageUrl");
    result.localPath = json::optionalText(map, "localPath");
    result.note = json::optionalText(map, "note");
    result.prompt = json::textOr(map, "prompt");
    return result;
}
