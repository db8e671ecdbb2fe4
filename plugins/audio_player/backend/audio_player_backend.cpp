/*
 * Creates the Qt Multimedia player behind a C export, which the plugin looks up by name after
 * loading this library.
 */
#include "audio_player_backend.h"

#include "qt_audio_player.h"

AudioPlayer* AudioPlayerBackendCreatePlayer() { return new QtAudioPlayer; }
