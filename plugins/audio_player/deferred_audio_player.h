#pragma once

#include "engine/services/audio_player_service.h"

#include <memory>

class MediaBackend;

// An audio player whose Qt Multimedia player is made once its library has been loaded,
// on the first play.
class DeferredAudioPlayer : public AudioPlayer {
    Q_OBJECT
public:
    explicit DeferredAudioPlayer(std::shared_ptr<MediaBackend> backend);
    ~DeferredAudioPlayer() override;

    QCoro::Task<bool> play(const QString& localPath) override;
    void stop() override;
    bool isPlaying() const override;

private:
    std::shared_ptr<MediaBackend> m_backend;
    std::unique_ptr<AudioPlayer> m_player;
    // Counts plays and stops, so a stop while the library loads cancels the play before it.
    quint64 m_requests = 0;
};
