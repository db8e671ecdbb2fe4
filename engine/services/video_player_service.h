#pragma once

#include "corvanta_engine.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

class QVideoSink;
class QWidget;

// One video player of one local file. Created closed; initialize() opens the file.
class CV_ENGINE_EXPORT VideoPlayer : public QObject {
    Q_OBJECT
public:
    explicit VideoPlayer(QObject* parent = nullptr);
    ~VideoPlayer() override;

    // Opens the file and reads its duration and picture size. Completes with
    // isInitialized(); on false, errorDescription() says why.
    virtual QCoro::Task<bool> initialize() = 0;
    virtual bool isInitialized() const = 0;
    // Empty while there is no error.
    virtual QString errorDescription() const = 0;

    virtual qint64 durationMs() const = 0;
    // Width / height of the picture; 0 while unknown.
    virtual double aspectRatio() const = 0;
    virtual qint64 positionMs() const = 0;
    virtual bool isPlaying() const = 0;
    // Playback ran to the end of the file (cleared by play() and seekTo()).
    virtual bool isCompleted() const = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seekTo(qint64 positionMs) = 0;
    virtual void setPlaybackSpeed(double speed) = 0;
    virtual void setLooping(bool looping) = 0;
    // Stops playback and frees the decoder; the player is closed afterwards.
    virtual void release() = 0;

    // A new widget showing the picture, fitted at its aspect ratio on black.
    virtual QWidget* createView(QWidget* parent) = 0;
    // Where the frames go (null for players without a picture pipeline, such as fakes).
    virtual QVideoSink* videoSink() const = 0;

Q_SIGNALS:
    // Any change of position, playing or completed.
    void stateChanged();
};

// Makes video players. The video player plugin registers the real one; tests register a fake.
class CV_ENGINE_EXPORT VideoPlayerService {
public:
    VideoPlayerService() = default;
    virtual ~VideoPlayerService();
    VideoPlayerService(const VideoPlayerService&) = delete;
    VideoPlayerService& operator=(const VideoPlayerService&) = delete;

    static VideoPlayerService* instance();
    static void setInstance(VideoPlayerService* service);

    virtual std::unique_ptr<VideoPlayer> createPlayer(const QString& localPath) = 0;
};
