/*
 * Declares the concrete player that the plugin's libraries build and hand out as a VideoPlayer.
 * The path is given at construction, and opening is a separate, awaited step, initialize().
 * QMediaPlayer and QAudioOutput are only forward-declared, as nothing here needs their complete
 * types.
 */
#pragma once

#include "engine/services/video_player_service.h"

class QAudioOutput;
class QMediaPlayer;

// A video player of one local file over QMediaPlayer, its frames going to an own sink.
class QtVideoPlayer : public VideoPlayer {
    Q_OBJECT
public:
    explicit QtVideoPlayer(QString localPath);
    ~QtVideoPlayer() override;

    QCoro::Task<bool> initialize() override;
    bool isInitialized() const override { return m_initialized; }
    QString errorDescription() const override { return m_error; }
    qint64 durationMs() const override;
    double aspectRatio() const override;
    qint64 positionMs() const override;
    bool isPlaying() const override;
    bool isCompleted() const override { return m_completed; }

    void play() override;
    void pause() override;
    void seekTo(qint64 positionMs) override;
    void setPlaybackSpeed(double speed) override;
    void setLooping(bool looping) override;
    void release() override;

    QWidget* createView(QWidget* parent) override;
    QVideoSink* videoSink() const override { return m_sink; }

private:
    void onMediaStatus();

    QString m_path;
    // These start null, so videoSink() answers null until a sink has been assigned.
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
    QVideoSink* m_sink = nullptr;
    bool m_initialized = false;
    bool m_completed = false;
    bool m_released = false;
    QString m_error;
};
