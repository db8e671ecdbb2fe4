/*
 * Exports the factory that MediaBackend resolves by name; the caller owns the new player.
 */
#include "audio_player_media.h"

#include "qt_audio_player.h"

extern "C" __attribute__((visibility("default"))) AudioPlayer* CvCreateQtAudioPlayer() { return new QtAudioPlayer; }
