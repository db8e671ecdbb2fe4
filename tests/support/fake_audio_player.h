#pragma once

#include "engine/services/audio_player_service.h"

#include <QStringList>

namespace testing {

// An audio player that plays nothing: records the files and lets the test end playback.
class FakeAudioPlayer : public AudioPlayer {
    Q_OBJECT
public:
    QCoro::Task<bool> play(const QString& localPath) override;
    void stop() override;
    bool isPlaying() const override { return m_playing; }

    // Ends the current playback as if the file had played to its end.
    void finish();

    bool playSucceeds = true;
    QStringList playedFiles;
    int stopCount = 0;

private:
    bool m_playing = false;
};

}  // namespace testing
