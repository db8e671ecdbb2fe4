/*
 * Stands in for the real player until the media library is loaded. The first play awaits the
 * factory from MediaBackend, creates the player and forwards to it; later calls go straight there.
 */
#include "deferred_audio_player.h"

#include "audio_player_media.h"
#include "media_backend.h"

#include <QPointer>

DeferredAudioPlayer::DeferredAudioPlayer(std::shared_ptr<MediaBackend> backend) : m_backend(std::move(backend)) {}

DeferredAudioPlayer::~DeferredAudioPlayer() = default;

QCoro::Task<bool> DeferredAudioPlayer::play(const QString& localPath)
{
    // Copied because the caller's string may be gone when the coroutine resumes.
    const QString path = localPath;
    const quint64 request = ++m_requests;
    if (!m_player) {
        QPointer<DeferredAudioPlayer> self(this);
        // Keeps the backend alive through the wait even if this player is deleted meanwhile.
        std::shared_ptr<MediaBackend> backend = m_backend;
        const auto create = reinterpret_cast<CvAudioPlayerFactory>(co_await backend->factory());
        // self is tested first, as m_requests belongs to it. A play numbered 1 followed by a stop
        // finds 2 here and gives up.
        if (!self || request != m_requests) {
            co_return false;
        }
        if (!create) {
            qWarning("audio player: %s", qPrintable(backend->errorString()));
            co_return false;
        }
        if (!m_player) {
            m_player.reset(create());
            // m_player is destroyed before the QObject base deletes its children, and leaves the
            // child list then, so having a parent causes no second delete.
            m_player->setParent(this);  // found among this player's objects, as before
            connect(m_player.get(), &AudioPlayer::completed, this, &AudioPlayer::completed);
        }
    }
    co_return co_await m_player->play(path);
}

void DeferredAudioPlayer::stop()
{
    ++m_requests;
    if (m_player) {
        m_player->stop();
    }
}

bool DeferredAudioPlayer::isPlaying() const { return m_player && m_player->isPlaying(); }
