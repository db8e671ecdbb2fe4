#pragma once

#include "engine/services/video_player_service.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

namespace testing {

class FakeVideoPlayer;

// Registers itself as the video player service for its lifetime; every player it makes is a
// FakeVideoPlayer, set up by `prepare` (when given) before it is handed out.
class FakeVideoPlayerService : public VideoPlayerService {
public:
    FakeVideoPlayerService();
    ~FakeVideoPlayerService() override;

    std::unique_ptr<VideoPlayer> createPlayer(const QString& localPath) override;

    std::function<void(FakeVideoPlayer&)> prepare;
    QList<QPointer<FakeVideoPlayer>> players() const { return m_players; }
    FakeVideoPlayer* lastPlayer() const;
    // Releases of the players made here, those deleted since included.
    int releases() const { return *m_releases; }

private:
    VideoPlayerService* m_previous;
    QList<QPointer<FakeVideoPlayer>> m_players;
    std::shared_ptr<int> m_releases = std::make_shared<int>(0);
};

}  // namespace testing
