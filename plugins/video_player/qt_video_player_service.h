#pragma once

#include "engine/services/video_player_service.h"

// Makes video players over Qt Multimedia.
class QtVideoPlayerService : public VideoPlayerService {
public:
    std::unique_ptr<VideoPlayer> createPlayer(const QString& localPath) override;
};
