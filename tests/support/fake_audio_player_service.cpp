/*
 * Puts itself in place of the current audio player service and hands out fake players, which their
 * callers own; guarded pointers to them are kept for the test.
 */
#include "fake_audio_player_service.h"

#include "fake_audio_player.h"

namespace testing {

FakeAudioPlayerService::FakeAudioPlayerService() : m_previous(AudioPlayerService::instance())
{
    AudioPlayerService::setInstance(this);
}

FakeAudioPlayerService::~FakeAudioPlayerService()
{
    // Restores the earlier service only while this one is still installed, so a service set later
    // stays in place.
    if (AudioPlayerService::instance() == this) {
        AudioPlayerService::setInstance(m_previous);
    }
}

std::unique_ptr<AudioPlayer> FakeAudioPlayerService::createPlayer()
{
    auto player = std::make_unique<FakeAudioPlayer>();
    m_players.append(player.get());
    return player;
}

FakeAudioPlayer* FakeAudioPlayerService::lastPlayer() const
{
    return m_players.isEmpty() ? nullptr : m_players.last().data();
}

}  // namespace testing
