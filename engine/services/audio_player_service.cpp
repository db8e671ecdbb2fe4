/*
 * Holds the current audio service in a plain pointer that owns nothing; whoever sets a service
 * keeps it alive.
 */
#include "audio_player_service.h"

namespace {
AudioPlayerService* s_instance = nullptr;
}

AudioPlayer::AudioPlayer(QObject* parent) : QObject(parent) {}
AudioPlayer::~AudioPlayer() = default;

AudioPlayerService::~AudioPlayerService()
{
    // A service replaced earlier must not clear its successor.
    if (s_instance == this) {
        s_instance = nullptr;
    }
}

AudioPlayerService* AudioPlayerService::instance() { return s_instance; }
void AudioPlayerService::setInstance(AudioPlayerService* service) { s_instance = service; }
