/*
 * Converts one result to and from its stored JSON object. Seven of the nine keys are read back by
 * readCommon and the other two here, so a new field needs both a write and a matching read.
 */
#include "features/img2video/seedance_result.h"

#include "features/img2video/seedance_rules.h"

Json SeedanceResult::toJson() const
{
    Json map = Json::object();
    map["id"] = json::toStd(id);
    map["tier"] = json::toStd(tier);
    map["durationLabel"] = json::toStd(durationLabel);
    map["createdAt"] = createdAt;
    map["videoUrl"] = json::fromOptional(videoUrl);
    map["localVideoPath"] = json::fromOptional(localVideoPath);
    map["note"] = json::fromOptional(note);
    map["posterPath"] = json::fromOptional(posterPath);
    map["prompt"] = json::toStd(prompt);
    return map;
}

SeedanceResult SeedanceResult::fromJson(const Json& map)
{
    SeedanceResult result;
    result.readCommon(map);
    // A missing or unknown tier reads as standard.
    result.tier = SeedanceRules::tierFrom(map);
    result.durationLabel = json::textOr(map, "durationLabel");
    return result;
}
