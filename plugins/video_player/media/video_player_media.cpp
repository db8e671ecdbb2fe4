/*
 * Exports the QtVideoPlayer factory under an unmangled name, for lookup at run time.
 */
#include "video_player_media.h"

#include "qt_video_player.h"

extern "C" __attribute__((visibility("default"))) VideoPlayer* CvCreateQtVideoPlayer(const QString& localPath)
{
    return new QtVideoPlayer(localPath);
}
