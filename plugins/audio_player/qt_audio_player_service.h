#pragma once

#include "engine/plugin_backend.h"
#include "engine/services/audio_player_service.h"

// Makes players over Qt Multimedia, which lives in the plugin's backend library: loaded with
// the first player, so the program starts without Qt Multimedia and its audio libraries.
class QtAudioPlayerService : public AudioPlayerService {
public:
    QtAudioPlayerService();

    // Null when the backend cannot be loaded (the warning says why).
    std::unique_ptr<AudioPlayer> createPlayer() override;

private:
    PluginBackend m_backend;
};
