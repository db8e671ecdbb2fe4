/*
 * Takes the place of the global video player service and hands out fake players, keeping weak
 * pointers to them and one shared release count.
 */
#include "fake_video_player_service.h"

#include "fake_video_player.h"

namespace testing {

FakeVideoPlayerService::FakeVideoPlayerService() : m_previous(VideoPlayerService::instance())
{
    VideoPlayerService::setInstance(this);
}

FakeVideoPlayerService::~FakeVideoPlayerService()
{
    if (VideoPlayerService::instance() == this) {
        VideoPlayerService::setInstance(m_previous);
    }
}

std::unique_ptr<VideoPlayer> FakeVideoPlayerService::createPlayer(const QString& localPath)
{
    auto player = std::make_unique<FakeVideoPlayer>(localPath);
    player->countReleasesIn(m_releases);
    if (prepare) {
        prepare(*player);
    }
    // The caller owns the player, so this QPointer turns null on its deletion and lastPlayer() may
    // then return null.
    m_players.append(player.get());
    return player;
}

FakeVideoPlayer* FakeVideoPlayerService::lastPlayer() const
{
    return m_players.isEmpty() ? nullptr : m_players.last().data();
}

}  // namespace testing
