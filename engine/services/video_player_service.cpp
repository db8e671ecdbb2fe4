/*
 * Holds the current video service in a plain pointer without owning it; the service's destructor
 * withdraws it.
 */
#include "video_player_service.h"

namespace {
VideoPlayerService* s_instance = nullptr;
}

VideoPlayer::VideoPlayer(QObject* parent) : QObject(parent) {}
VideoPlayer::~VideoPlayer() = default;

VideoPlayerService::~VideoPlayerService()
{
    // Only the service still set clears the pointer, not a replaced one.
    if (s_instance == this) {
        s_instance = nullptr;
    }
}

VideoPlayerService* VideoPlayerService::instance() { return s_instance; }
void VideoPlayerService::setInstance(VideoPlayerService* service) { s_instance = service; }
