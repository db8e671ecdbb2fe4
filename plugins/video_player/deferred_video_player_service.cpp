/*
 * Hands out a real player directly once the media library's factory is at hand, and otherwise a
 * deferred one that gets the factory on opening. Deferred players share this service's
 * MediaBackend and keep it alive, even past the service itself.
 */
#include "deferred_video_player_service.h"

#include "deferred_video_player.h"
#include "media_backend.h"
#include "video_player_media.h"

DeferredVideoPlayerService::DeferredVideoPlayerService()
    : m_backend(std::make_shared<MediaBackend>(QStringLiteral(CV_VIDEO_PLAYER_MEDIA_LIBRARY),
                                               QByteArrayLiteral(CV_VIDEO_PLAYER_MEDIA_FACTORY)))
{
}

DeferredVideoPlayerService::~DeferredVideoPlayerService() = default;

std::unique_ptr<VideoPlayer> DeferredVideoPlayerService::createPlayer(const QString& localPath)
{
    if (const auto create = reinterpret_cast<CvVideoPlayerFactory>(m_backend->loadedFactory())) {
        return std::unique_ptr<VideoPlayer>(create(localPath));
    }
    return std::make_unique<DeferredVideoPlayer>(m_backend, localPath);
}
