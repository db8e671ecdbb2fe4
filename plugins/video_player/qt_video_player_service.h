#pragma once

#include "engine/plugin_backend.h"
#include "engine/services/video_player_service.h"

// Makes video players over Qt Multimedia, which lives in the plugin's backend library: loaded
// with the first player, so the program starts without Qt Multimedia and its codec libraries.
class QtVideoPlayerService : public VideoPlayerService {
public:
    QtVideoPlayerService();

    // Null when the backend cannot be loaded (the warning says why).
    std::unique_ptr<VideoPlayer> createPlayer(const QString& localPath) override;

private:
    PluginBackend m_backend;
};
