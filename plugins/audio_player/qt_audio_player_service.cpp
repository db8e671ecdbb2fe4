#include "qt_audio_player_service.h"

#include "qt_audio_player.h"

std::unique_ptr<AudioPlayer> QtAudioPlayerService::createPlayer() { return std::make_unique<QtAudioPlayer>(); }
