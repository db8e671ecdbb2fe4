#pragma once

#include "corvanta_engine.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

// One audio player: plays a local file once from its start.
class CV_ENGINE_EXPORT AudioPlayer : public QObject {
    Q_OBJECT
public:
    explicit AudioPlayer(QObject* parent = nullptr);
    ~AudioPlayer() override;

    // Starts playing the file from its start (stopping whatever played before). Completes
    // with true once playback runs, false when the file cannot be played.
    virtual QCoro::Task<bool> play(const QString& localPath) = 0;
    // Stops playback; nothing when nothing plays.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;

Q_SIGNALS:
    // Playback reached the end of the file (not emitted by stop()).
    void completed();
};

// Makes audio players. The audio player plugin registers the real one; tests register a fake.
class CV_ENGINE_EXPORT AudioPlayerService {
public:
    AudioPlayerService() = default;
    virtual ~AudioPlayerService();
    AudioPlayerService(const AudioPlayerService&) = delete;
    AudioPlayerService& operator=(const AudioPlayerService&) = delete;

    static AudioPlayerService* instance();
    static void setInstance(AudioPlayerService* service);

    virtual std::unique_ptr<AudioPlayer> createPlayer() = 0;
};
