#pragma once

#include "engine/services/audio_player_service.h"

class QAudioOutput;
class QMediaPlayer;

// An audio player over QMediaPlayer and the default audio output.
class QtAudioPlayer : public AudioPlayer {
    Q_OBJECT
public:
    QtAudioPlayer();
    ~QtAudioPlayer() override;

    QCoro::Task<bool> play(const QString& localPath) override;
    void stop() override;
    bool isPlaying() const override;

private:
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
};
