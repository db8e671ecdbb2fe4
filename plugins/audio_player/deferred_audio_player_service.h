#pragma once

#include "engine/services/audio_player_service.h"

class MediaBackend;

// Makes audio players over Qt Multimedia, which is loaded on the first play.
class DeferredAudioPlayerService : public AudioPlayerService {
public:
    DeferredAudioPlayerService();
    ~DeferredAudioPlayerService() override;

    std::unique_ptr<AudioPlayer> createPlayer() override;

private:
    std::shared_ptr<MediaBackend> m_backend;
};
