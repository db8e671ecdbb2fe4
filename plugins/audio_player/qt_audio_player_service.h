#pragma once

#include "engine/services/audio_player_service.h"

// Makes players over Qt Multimedia.
class QtAudioPlayerService : public AudioPlayerService {
public:
    std::unique_ptr<AudioPlayer> createPlayer() override;
};
