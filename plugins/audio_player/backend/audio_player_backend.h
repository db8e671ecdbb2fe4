#pragma once

// The audio player plugin's backend library: the players over Qt Multimedia, loaded by the
// plugin on first use.
#include "engine/plugin_backend_export.h"

class AudioPlayer;

#define CV_AUDIO_PLAYER_BACKEND_NAME "audio_player_backend"
#define CV_AUDIO_PLAYER_BACKEND_CREATE "AudioPlayerBackendCreatePlayer"

// A new player, owned by the caller.
using AudioPlayerBackendCreate = AudioPlayer* (*)();
extern "C" CV_BACKEND_EXPORT AudioPlayer* AudioPlayerBackendCreatePlayer();
