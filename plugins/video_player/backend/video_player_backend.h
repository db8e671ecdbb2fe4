#pragma once

// The video player plugin's backend library: the players over Qt Multimedia, loaded by the
// plugin on first use.
#include "engine/plugin_backend_export.h"

class QString;
class VideoPlayer;

#define CV_VIDEO_PLAYER_BACKEND_NAME "video_player_backend"
#define CV_VIDEO_PLAYER_BACKEND_CREATE "VideoPlayerBackendCreatePlayer"

// A new player of one local file, owned by the caller.
using VideoPlayerBackendCreate = VideoPlayer* (*)(const QString& localPath);
extern "C" CV_BACKEND_EXPORT VideoPlayer* VideoPlayerBackendCreatePlayer(const QString& localPath);
