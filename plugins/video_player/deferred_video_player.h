#pragma once

#include "engine/services/video_player_service.h"

#include <memory>
#include <optional>

class MediaBackend;

// A video player whose Qt Multimedia player is made once its library has been loaded, when
// the file is opened. Until then it is closed and keeps the speed and looping asked for.
class DeferredVideoPlayer : public VideoPlayer {
    Q_OBJECT
public:
    DeferredVideoPlayer(std::shared_ptr<MediaBackend> backend, QString localPath);
    ~DeferredVideoPlayer() override;

    QCoro::Task<bool> initialize() override;
    bool isInitialized() const override;
    QString errorDescription() const override;
    qint64 durationMs() const override;
    double aspectRatio() const override;
    qint64 positionMs() const override;
    bool isPlaying() const override;
    bool isCompleted() const override;

    void play() override;
    void pause() override;
    void seekTo(qint64 positionMs) override;
    void setPlaybackSpeed(double speed) override;
    void setLooping(bool looping) override;
    void release() override;

    // Null until initialize() has made the player.
    QWidget* createView(QWidget* parent) override;
    QVideoSink* videoSink() const override;

private:
    std::shared_ptr<MediaBackend> m_backend;
    QString m_path;
    std::unique_ptr<VideoPlayer> m_player;
    QString m_error;
    std::optional<double> m_speed;
    std::optional<bool> m_looping;
    // Counts opens and releases, so a release while the library loads cancels the open.
    quint64 m_requests = 0;
};
