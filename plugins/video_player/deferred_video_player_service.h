#pragma once

#include "engine/services/video_player_service.h"

class MediaBackend;

// Makes video players over Qt Multimedia, which is loaded when the first file is opened.
class DeferredVideoPlayerService : public VideoPlayerService {
public:
    DeferredVideoPlayerService();
    ~DeferredVideoPlayerService() override;

    std::unique_ptr<VideoPlayer> createPlayer(const QString& localPath) override;

private:
    std::shared_ptr<MediaBackend> m_backend;
};
