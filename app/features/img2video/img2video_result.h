#pragma once

#include "features/img2video/video_result.h"

// One video of the image-to-video screen, with the model, length and frame ratio of its run
// and the user's remark.
struct Img2VideoResult : VideoResult {
    QString model = QStringLiteral("sora");
    int duration = 8;
    QString aspectRatio = QStringLiteral("9:16");
    QString remark;

    // The eleven stored keys in their order, none as null.
    Json toJson() const;
    static Img2VideoResult fromJson(const Json& map);
};
