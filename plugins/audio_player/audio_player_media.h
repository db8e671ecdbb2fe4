#pragma once

class AudioPlayer;

// The library that plays audio over Qt Multimedia, beside the plugin, and its export.
#define CV_AUDIO_PLAYER_MEDIA_LIBRARY "libaudio_player_media.so"
#define CV_AUDIO_PLAYER_MEDIA_FACTORY "CvCreateQtAudioPlayer"
using CvAudioPlayerFactory = AudioPlayer* (*)();
