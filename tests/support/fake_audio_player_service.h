#pragma once

#include "engine/services/audio_player_service.h"

#include <QList>
#include <QPointer>

namespace testing {

class FakeAudioPlayer;

// Registers itself as the audio player service for its lifetime; every player it makes is a
// FakeAudioPlayer the test can reach through players().
class FakeAudioPlayerService : public AudioPlayerService {
public:
    FakeAudioPlayerService();
    ~FakeAudioPlayerService() override;

    std::unique_ptr<AudioPlayer> createPlayer() override;

    // The players made so far (null once their owner deleted them).
    QList<QPointer<FakeAudioPlayer>> players() const { return m_players; }
    FakeAudioPlayer* lastPlayer() const;

private:
    AudioPlayerService* m_previous;
    QList<QPointer<FakeAudioPlayer>> m_players;
};

}  // namespace testing
