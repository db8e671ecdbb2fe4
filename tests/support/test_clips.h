#pragma once

#include <QByteArray>
#include <QString>

namespace testing {

struct ClipInfo {
    int width = 0;
    int height = 0;
    double durationSec = 0;
    bool hasVideo = false;
    bool hasAudio = false;
};

// Writes a small H.264 test-pattern clip (with a sine tone when `withAudio`) using the
// system's ffmpeg; throws when ffmpeg fails.
void makeClip(const QString& path, int width, int height, double seconds, bool withAudio);
// Streams and length of a media file as ffprobe reports them.
ClipInfo probeClip(const QString& path);
// One frame at `seconds` as 8-bit grey pixels, row by row.
QByteArray grayFrame(const QString& path, double seconds);

}  // namespace testing
