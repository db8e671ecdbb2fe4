/*
 * Exports the factory that hands out a QtVideoPlayer as a plain VideoPlayer.
 */
#include "video_player_backend.h"

#include "qt_video_player.h"

VideoPlayer* VideoPlayerBackendCreatePlayer(const QString& localPath) { return new QtVideoPlayer(localPath); }
