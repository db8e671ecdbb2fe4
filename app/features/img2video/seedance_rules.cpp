/*
 * Defines the choices a run may use and the words shown for them. The functions keep no changing
 * state, and those that take a tier treat anything but "fast" as standard.
 */
#include "features/img2video/seedance_rules.h"

namespace SeedanceRules {

int limit(ReferenceKind kind) { return kind == ReferenceKind::image ? 9 : 3; }

QString tag(ReferenceKind kind, int index)
{
    static const char* const words[] = {"@Image", "@Video", "@Audio"};
    // The enum value is the index into the table, so the words must stay in the order of
    // ReferenceKind. Video at index 1 gives "@Video2".
    return QString::fromLatin1(words[static_cast<int>(kind)]) + QString::number(index + 1);
}

QString tierLabel(const QString& tier) { return tier == kFast ? QStringLiteral("Fast") : QStringLiteral("Standard"); }

QString tierFrom(const Json& map) { return json::textOr(map, "tier") == kFast ? kFast : kStandard; }

QStringList resolutionOptions(const QString& tier)
{
    if (tier == kFast) {
        return {QStringLiteral("480p"), QStringLiteral("720p")};
    }
    return {QStringLiteral("480p"), QStringLiteral("720p"), QStringLiteral("1080p"), QStringLiteral("4k")};
}

QString resolutionFor(const QString& tier, const QString& resolution)
{
    // "720p" can serve as the fallback because both tiers list it; removing it from one would make
    // this return a resolution that tier does not offer.
    return resolutionOptions(tier).contains(resolution) ? resolution : QStringLiteral("720p");
}

QList<Json> durationOptions()
{
    QList<Json> options{Json("auto")};
    for (int seconds = 4; seconds <= 15; ++seconds) {
        options.append(Json(seconds));
    }
    return options;
}

QString durationLabel(const Json& duration)
{
    // Text passes through without a suffix, so "auto" stays "auto" while 15 becomes "15s".
    if (duration.is_string()) {
        return json::textForm(duration);
    }
    return json::textForm(duration) + QLatin1Char('s');
}

const QStringList& aspectOptions()
{
    static const QStringList options{QStringLiteral("auto"), QStringLiteral("9:16"), QStringLiteral("16:9"),
                                     QStringLiteral("1:1"),  QStringLiteral("4:3"),  QStringLiteral("3:4"),
                                     QStringLiteral("21:9")};
    return options;
}

}  // namespace SeedanceRules
