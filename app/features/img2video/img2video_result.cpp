/*
 * Converts one generated video to and from its stored object. Reading tolerates gaps: a model
 * other than "veo" becomes "sora", a duration that is not a number becomes 8 and a missing ratio
 * becomes 9:16.
 */
#include "features/img2video/img2video_result.h"

#include "features/img2video/img2video_rules.h"

Json Img2VideoResult::toJson() const
{
    Json map = Json::object();
    map["id"] = json::toStd(id);
    map["model"] = json::toStd(model);
    map["duration"] = duration;
    map["createdAt"] = createdAt;
    map["aspectRatio"] = json::toStd(aspectRatio);
    map["videoUrl"] = json::fromOptional(videoUrl);
    map["localVideoPath"] = json::fromOptional(localVideoPath);
    map["note"] = json::fromOptional(note);
    map["posterPath"] = json::fromOptional(posterPath);
    map["prompt"] = json::toStd(prompt);
    map["remark"] = json::toStd(remark);
    return map;
}

Img2VideoResult Img2VideoResult::fromJson(const Json& map)
{
    Img2VideoResult result;
    result.readCommon(map);
    result.model = Img2VideoRules::modelFrom(map);
    // Not clamped to the offered durations, so a finished video keeps its stored length.
    result.duration = Img2VideoRules::storedDuration(map);
    result.aspectRatio = json::textOr(map, "aspectRatio", QStringLiteral("9:16"));
    result.remark = json::textOr(map, "remark");
    return result;
}
