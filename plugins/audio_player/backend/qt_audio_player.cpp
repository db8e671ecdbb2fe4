/*
 * Plays one local file at a time through QMediaPlayer. play starts the file and then waits, as a
 * coroutine, until the media status shows whether it could be loaded; the end of the file is
 * reported later through completed.
 */
#include "qt_audio_player.h"

#include <QAudioOutput>
#include <QCoroSignal>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>

#include <chrono>

QtAudioPlayer::QtAudioPlayer() : m_player(new QMediaPlayer(this)), m_output(new QAudioOutput(this))
{
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia) {
            Q_EMIT completed();
        }
    });
}

QtAudioPlayer::~QtAudioPlayer()
{
    // Disconnected first, so that the status changes caused by stop do not reach an object that is
    // being destroyed.
    m_player->disconnect(this);
    m_player->stop();
}

QCoro::Task<bool> QtAudioPlayer::play(const QString& localPath)
{
    // A path that is not a file gives false and leaves whatever is playing untouched.
    if (!QFileInfo(localPath).isFile()) {
        co_return false;
    }
    // The player may be deleted during a wait; self turns null then, and the loop ends before
    // m_player is touched again.
    QPointer<QtAudioPlayer> self(this);
    m_player->stop();
    m_player->setSource(QUrl::fromLocalFile(QFileInfo(localPath).absoluteFilePath()));
    m_player->setLoops(1);
    m_player->play();
    // Wait until the decoder has either loaded the file or given up.
    for (int turns = 0; turns < 20 && self; ++turns) {
        const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
        if (m_player->error() != QMediaPlayer::NoError || status == QMediaPlayer::InvalidMedia) {
            co_return false;
        }
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferingMedia ||
            status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::EndOfMedia) {
            // A very short sound may have ended before this check, so EndOfMedia counts as played
            // too.
            co_return m_player->playbackState() == QMediaPlayer::PlayingState || status == QMediaPlayer::EndOfMedia;
        }
        // A status change ends the wait early; with none, 20 turns of 500 ms give up after about
        // 10 seconds.
        co_await qCoro(m_player, &QMediaPlayer::mediaStatusChanged, std::chrono::milliseconds(500));
    }
    co_return false;
}

void QtAudioPlayer::stop() { m_player->stop(); }

bool QtAudioPlayer::isPlaying() const { return m_player->playbackState() == QMediaPlayer::PlayingState; }
