/*
 * Plays one video file through QMediaPlayer, with sound going to an audio output and frames to a
 * video sink that the view shows. initialize has to succeed before play, pause and seekTo do
 * anything; until then duration and position read 0. Changes in the Qt objects come out as the
 * single signal stateChanged, after which listeners read the values afresh. release drops the file
 * and returns the player to the state before initialize.
 */
#include "qt_video_player.h"

#include "video_frame_view.h"

#include <QAudioOutput>
#include <QCoroSignal>
#include <QFileInfo>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <QVideoSink>

#include <chrono>

namespace {

// What the user reads first, by the kind of failure: the backends' own texts are English
// (Qt's catalogues do not hold them).
QString sentenceFor(QMediaPlayer::Error error)
{
    switch (error) {
    case QMediaPlayer::ResourceError: return QStringLiteral("无法打开该视频文件，它可能已损坏或不是视频。");
    case QMediaPlayer::FormatError: return QStringLiteral("不支持该视频的格式，或文件已损坏。");
    case QMediaPlayer::NetworkError: return QStringLiteral("网络出错，视频无法载入。");
    case QMediaPlayer::AccessDeniedError: return QStringLiteral("没有权限打开该视频文件。");
    default: return QStringLiteral("无法播放该视频。");
    }
}

// The error text of a failure: the sentence for its kind, then the backend's own words.
QString describe(QMediaPlayer::Error error, const QString& backendText)
{
    // Blank backend text gives the sentence alone; otherwise the text follows it in full-width
    // brackets.
    const QString detail = backendText.trimmed();
    return detail.isEmpty() ? sentenceFor(error)
                            : sentenceFor(error) + QStringLiteral("（") + detail + QStringLiteral("）");
}

}  // namespace

QtVideoPlayer::QtVideoPlayer(QString localPath)
    : m_path(std::move(localPath)), m_player(new QMediaPlayer(this)), m_output(new QAudioOutput(this)),
      m_sink(new QVideoSink(this))
{
    m_player->setAudioOutput(m_output);
    m_player->setVideoSink(m_sink);
    m_player->setLoops(1);
    connect(m_player, &QMediaPlayer::positionChanged, this, &VideoPlayer::stateChanged);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &VideoPlayer::stateChanged);
    connect(m_player, &QMediaPlayer::durationChanged, this, &VideoPlayer::stateChanged);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &QtVideoPlayer::onMediaStatus);
    // Besides telling listeners, this stores the text that the loop in initialize tests to stop
    // waiting.
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& text) {
        m_error = describe(error, text);
        Q_EMIT stateChanged();
    });
    // The picture size may only be known once the first frame arrives.
    connect(m_sink, &QVideoSink::videoSizeChanged, this, &VideoPlayer::stateChanged);
}

QtVideoPlayer::~QtVideoPlayer()
{
    // Disconnected first, so that stop does not send signals into an object that is being
    // destroyed.
    m_player->disconnect(this);
    m_player->stop();
}

// Loads the file without starting it. False leaves the reason in m_error, and the call may be
// repeated, since each attempt clears the old error first.
QCoro::Task<bool> QtVideoPlayer::initialize()
{
    if (m_initialized) {
        co_return true;
    }
    m_error.clear();
    const QFileInfo file(m_path);
    if (!file.isFile()) {
        m_error = QStringLiteral("文件不存在：") + m_path;
        co_return false;
    }
    // Turns null if the player is deleted during a wait; the loop and the timeout branch test it
    // before they touch a member.
    QPointer<QtVideoPlayer> self(this);
    // Lets a later release act again, as that returns early while the flag is set.
    m_released = false;
    m_player->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
    for (int turns = 0; turns < 40 && self; ++turns) {
        const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
        if (!m_error.isEmpty() || status == QMediaPlayer::InvalidMedia) {
            if (m_error.isEmpty()) {
                // Media found invalid without an error of its own: a format the backend cannot read.
                const QMediaPlayer::Error error = m_player->error();
                m_error = describe(error == QMediaPlayer::NoError ? QMediaPlayer::FormatError : error,
                                   m_player->errorString());
            }
            co_return false;
        }
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) {
            // Set before the signal, so that listeners already read the real duration and
            // position.
            m_initialized = true;
            Q_EMIT stateChanged();
            co_return true;
        }
        // A status change ends the wait early; with none, 40 turns of 500 ms give up after about
        // 20 seconds.
        co_await qCoro(m_player, &QMediaPlayer::mediaStatusChanged, std::chrono::milliseconds(500));
    }
    if (self && m_error.isEmpty()) {
        m_error = QStringLiteral("打开视频超时");
    }
    co_return false;
}

void QtVideoPlayer::onMediaStatus()
{
    // Taken from the current status each time, so the flag also falls back to false once the
    // player leaves the end of the media.
    const bool completed = m_player->mediaStatus() == QMediaPlayer::EndOfMedia;
    if (completed != m_completed) {
        m_completed = completed;
    }
    Q_EMIT stateChanged();
}

qint64 QtVideoPlayer::durationMs() const { return m_initialized ? m_player->duration() : 0; }

// Width divided by height: 1920 x 1080 gives about 1.78. 0.0 means that the size is not known yet,
// so callers must not divide by it unchecked.
double QtVideoPlayer::aspectRatio() const
{
    QSize size = m_sink->videoSize();
    // Before the first frame the sink has no size; the resolution in the file's metadata serves
    // until then.
    if (size.isEmpty()) {
        size = m_player->metaData().value(QMediaMetaData::Resolution).toSize();
    }
    return size.isEmpty() ? 0.0 : double(size.width()) / double(size.height());
}

qint64 QtVideoPlayer::positionMs() const { return m_initialized ? m_player->position() : 0; }

bool QtVideoPlayer::isPlaying() const { return m_player->playbackState() == QMediaPlayer::PlayingState; }

void QtVideoPlayer::play()
{
    if (!m_initialized) {
        return;
    }
    // Cleared here and not left to the next status change, so the player does not count as
    // completed once play is called.
    m_completed = false;
    // At the end of the file there is nothing left to play, so it starts again from the beginning.
    if (m_player->mediaStatus() == QMediaPlayer::EndOfMedia) {
        m_player->setPosition(0);
    }
    m_player->play();
}

void QtVideoPlayer::pause()
{
    if (m_initialized) {
        m_player->pause();
    }
}

void QtVideoPlayer::seekTo(qint64 positionMs)
{
    if (!m_initialized) {
        return;
    }
    m_completed = false;
    // A negative position becomes 0, so -500 seeks to the start; there is no upper limit here.
    m_player->setPosition(qMax<qint64>(0, positionMs));
}

void QtVideoPlayer::setPlaybackSpeed(double speed)
{
    // Zero or a negative speed is ignored and the present rate stays.
    if (speed > 0) {
        m_player->setPlaybackRate(speed);
    }
}

void QtVideoPlayer::setLooping(bool looping) { m_player->setLoops(looping ? QMediaPlayer::Infinite : 1); }

// Calling it twice does nothing more. A later initialize loads the same path again, since m_path
// is kept.
void QtVideoPlayer::release()
{
    if (m_released) {
        return;
    }
    m_released = true;
    // Cleared before stop and setSource, so that listeners woken by their signals read 0 for
    // duration and position.
    m_initialized = false;
    m_completed = false;
    m_player->stop();
    // An empty source makes the player let go of the file; stop alone keeps it loaded.
    m_player->setSource(QUrl());
}

// The view draws from m_sink, which is a child of this player and goes away with it, not with the
// view.
QWidget* QtVideoPlayer::createView(QWidget* parent) { return new VideoFrameView(m_sink, parent); }
