/*
 * Stands in for a player whose library may not be loaded yet. initialize() awaits the factory,
 * makes the real player and opens it; from then on calls are forwarded. Before that, the getters
 * answer as a closed player, and of the controls only speed and looping are remembered.
 */
#include "deferred_video_player.h"

#include "media_backend.h"
#include "video_player_media.h"

#include <QPointer>

DeferredVideoPlayer::DeferredVideoPlayer(std::shared_ptr<MediaBackend> backend, QString localPath)
    : m_backend(std::move(backend)), m_path(std::move(localPath))
{
}

// m_player is destroyed before the QObject base and so leaves the child list before the base
// deletes its children; it is deleted once.
DeferredVideoPlayer::~DeferredVideoPlayer() = default;

QCoro::Task<bool> DeferredVideoPlayer::initialize()
{
    // An open numbered 1 that resumes after release() has raised the counter to 2 gives up with
    // false; a second initialize() supersedes it likewise.
    const quint64 request = ++m_requests;
    if (!m_player) {
        QPointer<DeferredVideoPlayer> self(this);
        // Held by the coroutine itself, since this object may be gone when it resumes.
        std::shared_ptr<MediaBackend> backend = m_backend;
        const auto create = reinterpret_cast<CvVideoPlayerFactory>(co_await backend->factory());
        // self is tested first, because m_requests cannot be read once the object is destroyed.
        if (!self || request != m_requests) {
            co_return false;
        }
        if (!create) {
            qWarning("video player: %s", qPrintable(backend->errorString()));
            m_error = QStringLiteral("视频播放不可用");
            co_return false;
        }
        if (!m_player) {
            m_player.reset(create(m_path));
            m_player->setParent(this);  // found among this player's objects, as before
            connect(m_player.get(), &VideoPlayer::stateChanged, this, &VideoPlayer::stateChanged);
            // An unset optional leaves the new player's own default in place.
            if (m_speed) {
                m_player->setPlaybackSpeed(*m_speed);
            }
            if (m_looping) {
                m_player->setLooping(*m_looping);
            }
        }
    }
    co_return co_await m_player->initialize();
}

bool DeferredVideoPlayer::isInitialized() const { return m_player && m_player->isInitialized(); }

// m_error is reported only while there is no player.
QString DeferredVideoPlayer::errorDescription() const { return m_player ? m_player->errorDescription() : m_error; }

qint64 DeferredVideoPlayer::durationMs() const { return m_player ? m_player->durationMs() : 0; }

double DeferredVideoPlayer::aspectRatio() const { return m_player ? m_player->aspectRatio() : 0.0; }

qint64 DeferredVideoPlayer::positionMs() const { return m_player ? m_player->positionMs() : 0; }

bool DeferredVideoPlayer::isPlaying() const { return m_player && m_player->isPlaying(); }

bool DeferredVideoPlayer::isCompleted() const { return m_player && m_player->isCompleted(); }

void DeferredVideoPlayer::play()
{
    // Without a player the call is dropped, not replayed later.
    if (m_player) {
        m_player->play();
    }
}

void DeferredVideoPlayer::pause()
{
    if (m_player) {
        m_player->pause();
    }
}

void DeferredVideoPlayer::seekTo(qint64 positionMs)
{
    if (m_player) {
        m_player->seekTo(positionMs);
    }
}

void DeferredVideoPlayer::setPlaybackSpeed(double speed)
{
    m_speed = speed;
    if (m_player) {
        m_player->setPlaybackSpeed(speed);
    }
}

void DeferredVideoPlayer::setLooping(bool looping)
{
    m_looping = looping;
    if (m_player) {
        m_player->setLooping(looping);
    }
}

void DeferredVideoPlayer::release()
{
    // Raised even without a player, as that is when an open may be waiting.
    ++m_requests;
    if (m_player) {
        m_player->release();
    }
}

QWidget* DeferredVideoPlayer::createView(QWidget* parent) { return m_player ? m_player->createView(parent) : nullptr; }

QVideoSink* DeferredVideoPlayer::videoSink() const { return m_player ? m_player->videoSink() : nullptr; }
