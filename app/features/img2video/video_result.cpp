/*
 * Reads the fields shared by video results and tells whether a result has a video. Both tests look
 * only at the stored text: an empty string counts as none, and the disk is not consulted.
 */
#include "features/img2video/video_result.h"

bool VideoResult::hasVideo() const
{
    return (localVideoPath && !localVideoPath->isEmpty()) || (videoUrl && !videoUrl->isEmpty());
}

bool VideoResult::hasLocalFile() const { return localVideoPath && !localVideoPath->isEmpty(); }

void VideoResult::readCommon(const Json& map)
{
    id = json::textOr(map, "id");
    const Json* created = json::member(map, "createdAt");
    // A missing or non-numeric time becomes 0.
    createdAt = created && json::isNumber(*created) ? json::truncatedInteger(*created) : 0;
    videoUrl = json::optionalText(map, "videoUrl");
    localVideoPath = json::optionalText(map, "localVideoPath");
    note = json::optionalText(map, "note");
    posterPath = json::optionalText(map, "posterPath");
    prompt = json::textOr(map, "prompt");
}
