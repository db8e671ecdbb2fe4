#include "qt_audio_player_service.h"

#include "backend/audio_player_backend.h"

namespace {
// An address inside this plugin's library: the backend lies beside it.
const char kPluginAnchor = 0;
}  // namespace

QtAudioPlayerService::QtAudioPlayerService() : m_backend(&kPluginAnchor, QStringLiteral(CV_AUDIO_PLAYER_BACKEND_NAME))
{
}

std::unique_ptr<AudioPlayer> QtAudioPlayerService::createPlayer()
{
    auto create = reinterpret_cast<AudioPlayerBackendCreate>(m_backend.resolve(CV_AUDIO_PLAYER_BACKEND_CREATE));
    return std::unique_ptr<AudioPlayer>(create ? create() : nullptr);
}
