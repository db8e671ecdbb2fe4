#pragma once

class QString;
class VideoPlayer;

// The library that plays video over Qt Multimedia, beside the plugin, and its export.
#define CV_VIDEO_PLAYER_MEDIA_LIBRARY "libvideo_player_media.so"
#define CV_VIDEO_PLAYER_MEDIA_FACTORY "CvCreateQtVideoPlayer"
using CvVideoPlayerFactory = VideoPlayer* (*)(const QString& localPath);
