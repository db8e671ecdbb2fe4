#include "qt_video_player_service.h"

#include "backend/video_player_backend.h"

namespace {
// An address inside this plugin's library: the backend lies beside it.
const char kPluginAnchor = 0;
}  // namespace

QtVideoPlayerService::QtVideoPlayerService() : m_backend(&kPluginAnchor, QStringLiteral(CV_VIDEO_PLAYER_BACKEND_NAME))
{
}

std::unique_ptr<VideoPlayer> QtVideoPlayerService::createPlayer(const QString& localPath)
{
    auto create = reinterpret_cast<VideoPlayerBackendCreate>(m_backend.resolve(CV_VIDEO_PLAYER_BACKEND_CREATE));
    return std::unique_ptr<VideoPlayer>(create ? create(localPath) : nullptr);
}
