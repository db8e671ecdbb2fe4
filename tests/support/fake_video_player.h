#pragma once

#include "engine/services/video_player_service.h"

#include <memory>

namespace testing {

// A video player without decoding: the test sets what opening gives and moves playback
// along with advanceTo() and finish(); every change emits stateChanged like the real one.
class FakeVideoPlayer : public VideoPlayer {
    Q_OBJECT
public:
    explicit FakeVideoPlayer(QString localPath);

    QCoro::Task<bool> initialize() override;
    bool isInitialized() const override { return m_initialized; }
    QString errorDescription() const override { return m_error; }
    qint64 durationMs() const override { return m_initialized ? duration : 0; }
    double aspectRatio() const override { return m_initialized ? aspect : 0.0; }
    qint64 positionMs() const override { return m_position; }
    bool isPlaying() const override { return m_playing; }
    bool isCompleted() const override { return m_completed; }

    void play() override;
    void pause() override;
    void seekTo(qint64 positionMs) override;
    void setPlaybackSpeed(double value) override;
    void setLooping(bool value) override;
    void release() override;

    QWidget* createView(QWidget* parent) override;
    QVideoSink* videoSink() const override { return nullptr; }

    // Playback reached this position (still playing).
    void advanceTo(qint64 positionMs);
    // Playback reached the end: position = duration, not playing, completed.
    void finish();

    const QString& path() const { return m_path; }
    bool isReleased() const { return m_released; }
    // Counts this player's releases there too, which outlives the player.
    void countReleasesIn(std::shared_ptr<int> releases) { m_releases = std::move(releases); }

    // What opening gives; a non-empty initError makes initialize() fail with it.
    qint64 duration = 3000;
    double aspect = 16.0 / 9.0;
    QString initError;

    double speed = 1.0;
    bool looping = true;
    QList<qint64> seeks;

private:
    void changed() { Q_EMIT stateChanged(); }

    QString m_path;
    bool m_initialized = false;
    bool m_playing = false;
    bool m_completed = false;
    bool m_released = false;
    std::shared_ptr<int> m_releases;
    qint64 m_position = 0;
    QString m_error;
};

}  // namespace testing
