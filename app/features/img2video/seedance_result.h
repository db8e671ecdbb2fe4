#pragma once

#include "features/img2video/video_result.h"

// One video of the reference-based video screen, with the tier and length of its run.
struct SeedanceResult : VideoResult {
    QString tier = QStringLiteral("standard");
    // "auto", or the seconds followed by "s".
    QString durationLabel;

    // The nine stored keys in their order, none as null.
    Json toJson() const;
    static SeedanceResult fromJson(const Json& map);
};
