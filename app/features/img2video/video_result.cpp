#include "features/img2video/video_result.h"

#include <QRandomGenerator>

bool VideoResult::hasVideo() const
{
    return (localVideoPath && !localVideoPath->isEmpty()) || (videoUrl && !videoUrl->isEmpty());
}

bool VideoResult::hasLocalFile() const
{
    return localVideoPath && !localVideoPath->isEmpty();
}

QString VideoResult::newId(qint64 nowMs)
{
    const quint32 salt = QRandomGenerator::global()->bounded(0xFFFF);
    return QStringLiteral("r-%1-%2").arg(nowMs).arg(salt, 0, 16);
}

void VideoResult::readCommon(const Json& map)
{
    id = json::textOr(map, "id");
    const Json* created = json::member(map, "createdAt");
    createdAt = created && json::isNumber(*created) ? json::truncatedInteger(*created) : 0;
    videoUrl = json::optionalText(map, "videoUrl");
    localVideoPath = json::optionalText(map, "localVideoPath");
    note = json::optionalText(map, "note");
    posterPath = json::optionalText(map, "posterPath");
    prompt = json::textOr(map, "prompt");
}
