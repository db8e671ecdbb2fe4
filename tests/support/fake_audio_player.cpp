/*
 * Stands in for playback by keeping a playing flag: play() sets it from playSucceeds, and only
 * finish() during playback emits completed(), while stop() ends it silently.
 */
#include "fake_audio_player.h"

namespace testing {

QCoro::Task<bool> FakeAudioPlayer::play(const QString& localPath)
{
    playedFiles.append(localPath);
    m_playing = playSucceeds;
    co_return playSucceeds;
}

void FakeAudioPlayer::stop()
{
    ++stopCount;
    m_playing = false;
}

void FakeAudioPlayer::finish()
{
    if (!m_playing) {
        return;
    }
    m_playing = false;
    Q_EMIT completed();
}

}  // namespace testing
