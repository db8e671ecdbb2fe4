#pragma once

#include "core/json_util.h"

#include <QString>

#include <optional>

// One generated image of the text-to-image and image-to-image screens, as kept in the
// "results" list of their task records.
struct GenResult {
    QString id;
    qint64 createdAt = 0;
    QString aspectRatio = QStringLiteral("9:16");
    QString resolution = QStringLiteral("1K");
    std::optional<QString> imageUrl;
    std::optional<QString> localPath;
    std::optional<QString> note;
    QString prompt;

    // "r-<epoch ms>-<random 0..65534 in hex>"; unique within one list.
    static QString newId(qint64 nowMs);

    // The eight keys in their stored order, none values as null.
    Json toJson() const;
    // Lenient: text members take the text form. Throws TypeFailure when "createdAt" holds
    // a non-number.
    static GenResult fromJson(const Json& map);
};
