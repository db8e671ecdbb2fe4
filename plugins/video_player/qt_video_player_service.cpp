#include "qt_video_player_service.h"

#include "qt_video_player.h"

std::unique_ptr<VideoPlayer> QtVideoPlayerService::createPlayer(const QString& localPath)
{
    return std::make_unique<QtVideoPlayer>(localPath);
}
