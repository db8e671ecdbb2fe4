#pragma once

#include "core/json_util.h"

#include <QString>
#include <QStringList>

// The choices of the reference-based video screen and its reference kinds with their limits.
namespace SeedanceRules {

inline const QString kStandard = QStringLiteral("standard");
inline const QString kFast = QStringLiteral("fast");

enum class ReferenceKind { image, video, audio };

// 9 images, 3 videos, 3 audio files.
int limit(ReferenceKind kind);
// "@Image1", "@Video2", ... for the 0-based position `index`.
QString tag(ReferenceKind kind, int index);

// "Fast" or "Standard".
QString tierLabel(const QString& tier);
// "fast" when the stored "tier" reads "fast", else "standard".
QString tierFrom(const Json& map);
QStringList resolutionOptions(const QString& tier);
// The resolution kept when switching to `tier`.
QString resolutionFor(const QString& tier, const QString& resolution);
// "auto", then the whole seconds 4 to 15.
QList<Json> durationOptions();
// "auto", or the seconds followed by "s".
QString durationLabel(const Json& duration);
const QStringList& aspectOptions();

}  // namespace SeedanceRules
