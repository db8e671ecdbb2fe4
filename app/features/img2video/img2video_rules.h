#pragma once

#include "core/json_util.h"

#include <QList>
#include <QString>
#include <QStringList>

// The choices of the image-to-video screen and the rules between its two models ("sora":
// one image, 4/8/12 s; "veo": up to six images, 4/6/8 s, only 8 s with several images).
namespace Img2VideoRules {

inline const QString kSora = QStringLiteral("sora");
inline const QString kVeo = QStringLiteral("veo");
inline constexpr int kMaxVeoImages = 6;

bool isVeo(const QString& model);
// "人物分镜" or "产品特写".
QString modelLabel(const QString& model);
// The page subtitle while the model is chosen.
QString subtitle(const QString& model);
QList<int> durationOptions(const QString& model);
// Whether the duration chip can be chosen with `imageCount` images.
bool durationEnabled(const QString& model, int seconds, int imageCount);
int clampDuration(const QString& model, int seconds, int imageCount);
const QStringList& aspectOptions();
QString clampAspect(const QString& ratio);
// "自动" for "auto", else the ratio.
QString aspectLabel(const QString& ratio);

// "veo" when the stored "model" reads "veo", else "sora".
QString modelFrom(const Json& map);
// The integer part of a stored "duration" number, 8 otherwise.
int storedDuration(const Json& map);

}  // namespace Img2VideoRules
