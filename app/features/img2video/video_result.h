#pragma once

#include "core/json_util.h"

#include <QString>

#include <optional>

// What every generated video of the two video screens holds: where the video is (on the
// server, on disk), the job's note, the picture that stands for it and the prompt of its run.
struct VideoResult {
    QString id;
    qint64 createdAt = 0;
    std::optional<QString> videoUrl;
    std::optional<QString> localVideoPath;
    std::optional<QString> note;
    std::optional<QString> posterPath;
    QString prompt;

    // A result without either address shows nothing and is dropped when read back.
    bool hasVideo() const;
    bool hasLocalFile() const;

protected:
    // Reads the members above from a stored result (text forms, createdAt's integer part).
    void readCommon(const Json& map);
};
