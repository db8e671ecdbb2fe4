/*
 * Keeps the state of a reference-based video run, checks edits to it, and converts it to a JSON
 * payload and back. Edits go through setTier, addReference and removeReference; the fields are
 * public, so a direct write skips their checks. payload and restore use the same keys, and a key
 * changed in one has to change in the other or saved choices are lost.
 */
#include "features/img2video/seedance_draft.h"

#include "features/img2video/video_result_list.h"

QString SeedanceDraft::samplePrompt()
{
    return QStringLiteral(
        "0-4s: host holds product and says \"Alright guys, we're at $18! Who's taking it for $20?\"\n"
        "4-10s: she glances at bids then to camera: \"If you love talking to people, you should seriously try "
        "selling live.\"\n"
        "10-15s: back to auction: \"Twenty dollars! There we go! Going once—who wants it?\"\n"
        "Keep @Image1 host identity and @Image2 live-room UI visible throughout; @Image3 shows sold/won moment.");
}

void SeedanceDraft::setTier(const QString& value)
{
    // Any value other than "fast" becomes standard, so an unknown name cannot enter here.
    tier = value == SeedanceRules::kFast ? SeedanceRules::kFast : SeedanceRules::kStandard;
    // Has to follow the tier change, because the allowed resolutions depend on the new tier:
    // switching to fast turns "4k" into "720p" but leaves "480p" alone.
    resolution = SeedanceRules::resolutionFor(tier, resolution);
}

QStringList& SeedanceDraft::references(Kind kind)
{
    switch (kind) {
    case Kind::image: return imagePaths;
    case Kind::video: return videoPaths;
    // Audio shares the return after the switch, which gives every path a list to return.
    case Kind::audio: break;
    }
    return audioPaths;
}

const QStringList& SeedanceDraft::references(Kind kind) const
{
    // The cast lets both overloads share one switch. The other overload only selects a member and
    // has to stay free of writes, since this object may be const.
    return const_cast<SeedanceDraft*>(this)->references(kind);
}

bool SeedanceDraft::isFull(Kind kind) const { return references(kind).size() >= SeedanceRules::limit(kind); }

bool SeedanceDraft::addReference(Kind kind, const QString& path)
{
    QStringList& list = references(kind);
    // Paths are compared as exact text, so two spellings of one file count as two references.
    if (path.isEmpty() || isFull(kind) || list.contains(path)) {
        return false;
    }
    // Position decides the tag, so appending leaves earlier tags unchanged; a path added after two
    // images becomes "@Image3".
    list.append(path);
    return true;
}

void SeedanceDraft::removeReference(Kind kind, int index)
{
    QStringList& list = references(kind);
    // An index out of range is ignored. Later files move up, so removing index 0 turns the former
    // "@Image2" into "@Image1"; the prompt is not rewritten here.
    if (index >= 0 && index < list.size()) {
        list.removeAt(index);
    }
}

std::optional<QString> SeedanceDraft::runRefusal(const QString& trimmedPrompt) const
{
    // Expects text the caller has already trimmed, since a prompt of spaces alone would pass this
    // test.
    if (trimmedPrompt.isEmpty()) {
        return QStringLiteral("请填写画面 / 分镜描述（可用 @Image1 @Video1 @Audio1）");
    }
    // Audio alone is not enough to start; one image or one video is required.
    if (imagePaths.isEmpty() && videoPaths.isEmpty()) {
        return QStringLiteral("至少选择 1 张参考图或 1 段参考视频");
    }
    return std::nullopt;
}

QString SeedanceDraft::title() const { return QStringLiteral("Seedance · ") + SeedanceRules::tierLabel(tier); }

QString SeedanceDraft::statusLine() const { return status.value_or(QStringLiteral("完成")); }

std::optional<QString> SeedanceDraft::summary() const { return VideoResultList::summary(int(results.size())); }

Json SeedanceDraft::payload() const
{
    Json map = Json::object();
    map["tier"] = json::toStd(tier);
    map["duration"] = duration;
    map["resolution"] = json::toStd(resolution);
    map["aspectRatio"] = json::toStd(aspectRatio);
    map["generateAudio"] = generateAudio;
    map["prompt"] = json::toStd(prompt.trimmed());
    map["imagePaths"] = json::fromStringList(imagePaths);
    map["videoPaths"] = json::fromStringList(videoPaths);
    map["audioPaths"] = json::fromStringList(audioPaths);
    // The top-level address and path repeat the first result, the same keys parseResults reads for
    // a single-result record. Both are null while the list is empty.
    map["videoUrl"] = results.isEmpty() ? Json(nullptr) : json::fromOptional(results.first().videoUrl);
    map["localVideoPath"] = results.isEmpty() ? Json(nullptr) : json::fromOptional(results.first().localVideoPath);
    map["results"] = VideoResultList::toJson(results);
    return map;
}

void SeedanceDraft::restore(const Json& payload, const std::optional<QString>& storedStatus, qint64 nowMs)
{
    tier = SeedanceRules::tierFrom(payload);
    if (const Json* stored = json::member(payload, "duration")) {
        if (stored->is_string() && json::textForm(*stored) == QLatin1String("auto")) {
            duration = "auto";
        } else if (json::isNumber(*stored)) {
            // Other text or types leave the current duration in place.
            duration = json::truncatedInteger(*stored);
        }
    }
    resolution = SeedanceRules::resolutionFor(tier, json::textOr(payload, "resolution", QStringLiteral("720p")));
    aspectRatio = json::textOr(payload, "aspectRatio", QStringLiteral("9:16"));
    const Json* sound = json::member(payload, "generateAudio");
    // Sound goes off only for a stored boolean false; a missing key, a null or the text "false"
    // turns it on.
    generateAudio = !(sound && sound->is_boolean() && !sound->get<bool>());
    // Without a stored prompt the current one stays, which is why VideoListScreen::applyRecord
    // copies the field's text into the draft before calling restore.
    if (const auto text = VideoResultList::nonEmptyText(payload, "prompt")) {
        prompt = *text;
    }
    imagePaths = VideoResultList::stringList(payload, "imagePaths");
    videoPaths = VideoResultList::stringList(payload, "videoPaths");
    audioPaths = VideoResultList::stringList(payload, "audioPaths");
    results = parseResults(payload, nowMs);
    status = storedStatus.value_or(QStringLiteral("已从历史恢复"));
}

QList<SeedanceResult> SeedanceDraft::parseResults(const Json& payload, qint64 nowMs)
{
    // Builds one result from the payload's top-level keys. The payload is captured by reference,
    // so this function must be run within the parse call and not kept for later.
    return VideoResultList::parse<SeedanceResult>(payload, [&payload, nowMs] {
        SeedanceResult legacy;
        legacy.id = QStringLiteral("legacy-1");
        legacy.tier = SeedanceRules::tierFrom(payload);
        legacy.durationLabel = json::textOr(payload, "duration");
        legacy.createdAt = nowMs;
        legacy.videoUrl = json::optionalText(payload, "videoUrl");
        legacy.localVideoPath = json::optionalText(payload, "localVideoPath");
        const QStringList images = VideoResultList::stringList(payload, "imagePaths");
        if (!images.isEmpty()) {
            legacy.posterPath = images.first();
        }
        legacy.prompt = json::textOr(payload, "prompt");
        return legacy;
    });
}
