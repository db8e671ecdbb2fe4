/*
 * Decides which durations and ratios go with each model. The functions keep no state of their own:
 * the draft uses them to correct values and the screen to label and enable its chips, so both
 * follow one set of rules. Any model other than "veo" is treated as sora.
 */
#include "features/img2video/img2video_rules.h"

namespace Img2VideoRules {

bool isVeo(const QString& model) { return model == kVeo; }

QString modelLabel(const QString& model)
{
    return isVeo(model) ? QStringLiteral("人物分镜") : QStringLiteral("产品特写");
}

QString subtitle(const QString& model)
{
    return isVeo(model)
               ? QStringLiteral("人物分镜（Veo）可一次传多张参考图（最多 6 张）。产品特写（Sora）仅支持 1 张。")
               : QStringLiteral("产品特写（Sora）仅支持单图。切换到人物分镜后可多选参考图。");
}

QList<int> durationOptions(const QString& model) { return isVeo(model) ? QList<int>{4, 6, 8} : QList<int>{4, 8, 12}; }

bool durationEnabled(const QString& model, int seconds, int imageCount)
{
    // Must agree with clampDuration(), which turns every length into 8 in this same case;
    // otherwise an enabled chip would jump to another value.
    return !(isVeo(model) && imageCount >= 2 && seconds != 8);
}

int clampDuration(const QString& model, int seconds, int imageCount)
{
    if (isVeo(model)) {
        if (imageCount >= 2) {
            return 8;
        }
        return durationOptions(model).contains(seconds) ? seconds : 8;
    }
    if (durationOptions(model).contains(seconds)) {
        return seconds;
    }
    // Other lengths move to a sora option by range: 5 gives 4, 6 and 10 give 8, 11 gives 12, and
    // zero or less gives 4.
    if (seconds <= 5) {
        return 4;
    }
    return seconds <= 10 ? 8 : 12;
}

const QStringList& aspectOptions()
{
    static const QStringList options{QStringLiteral("auto"), QStringLiteral("9:16"), QStringLiteral("16:9")};
    return options;
}

QString clampAspect(const QString& ratio) { return aspectOptions().contains(ratio) ? ratio : QStringLiteral("9:16"); }

QString aspectLabel(const QString& ratio) { return ratio == QLatin1String("auto") ? QStringLiteral("自动") : ratio; }

QString modelFrom(const Json& map) { return json::textOr(map, "model") == kVeo ? kVeo : kSora; }

int storedDuration(const Json& map)
{
    const Json* value = json::member(map, "duration");
    if (!value || !json::isNumber(*value)) {
        return 8;
    }
    // Limited while still 64 bits wide, so 3000000000 becomes INT_MAX instead of wrapping to a
    // negative number.
    return static_cast<int>(std::clamp<qint64>(json::truncatedInteger(*value), INT_MIN, INT_MAX));
}

}  // namespace Img2VideoRules
