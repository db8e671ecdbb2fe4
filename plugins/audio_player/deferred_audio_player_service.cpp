/*
 * Hands out audio players that share one MediaBackend, so the library is loaded once for all of
 * them. Creating a player never starts the loading; the first play does.
 */
#include "deferred_audio_player_service.h"

#include "audio_player_media.h"
#include "deferred_audio_player.h"
#include "media_backend.h"

DeferredAudioPlayerService::DeferredAudioPlayerService()
    : m_backend(std::make_shared<MediaBackend>(QStringLiteral(CV_AUDIO_PLAYER_MEDIA_LIBRARY),
                                               QByteArrayLiteral(CV_AUDIO_PLAYER_MEDIA_FACTORY)))
{
}

DeferredAudioPlayerService::~DeferredAudioPlayerService() = default;

std::unique_ptr<AudioPlayer> DeferredAudioPlayerService::createPlayer()
{
    // Null while the library is not yet loaded or has failed to load; the caller then gets a
    // deferred player, which awaits the result in play.
    if (const auto create = reinterpret_cast<CvAudioPlayerFactory>(m_backend->loadedFactory())) {
        return std::unique_ptr<AudioPlayer>(create());
    }
    return std::make_unique<DeferredAudioPlayer>(m_backend);
}
