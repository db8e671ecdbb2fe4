/*
 * Applies the edits of an image-to-video form and converts it to and from its stored payload. The
 * allowed durations depend on both the model and the number of images, so an edit of either
 * settles the image list first and clamps the duration last. restore() passes stored values
 * through the same rules. The two refusal methods return the text to show, or nothing when there
 * is no objection.
 */
#include "features/img2video/img2video_draft.h"

#include "features/img2video/img2video_rules.h"
#include "features/img2video/video_result_list.h"

QString Img2VideoDraft::defaultPrompt() { return QStringLiteral("镜头轻微推进，自然光影，画面稳定，电影感短镜头。"); }

void Img2VideoDraft::setModel(const QString& id)
{
    // Anything other than "veo" becomes "sora", so the stored model is one of the two.
    model = Img2VideoRules::isVeo(id) ? Img2VideoRules::kVeo : Img2VideoRules::kSora;
    if (!Img2VideoRules::isVeo(model) && imagePaths.size() > 1) {
        imagePaths = imagePaths.mid(0, 1);
    }
    // Runs after the images were cut, since the count takes part in the rule. A 6 s veo draft
    // turns into 8 s on switching to sora; a 12 s sora draft turns into 8 s on switching to veo.
    duration = clampedDuration();
    aspectRatio = Img2VideoRules::clampAspect(aspectRatio);
}

void Img2VideoDraft::setDuration(int seconds)
{
    duration = Img2VideoRules::clampDuration(model, seconds, int(imagePaths.size()));
}

void Img2VideoDraft::setAspect(const QString& ratio) { aspectRatio = Img2VideoRules::clampAspect(ratio); }

std::optional<QString> Img2VideoDraft::addImageRefusal() const
{
    // Only veo can be full. Sora accepts a pick at any time because the new image takes the place
    // of the old one.
    if (Img2VideoRules::isVeo(model) && imagePaths.size() >= Img2VideoRules::kMaxVeoImages) {
        return QStringLiteral("人物分镜最多选择 6 张参考图");
    }
    return std::nullopt;
}

void Img2VideoDraft::addImage(const QString& path)
{
    if (Img2VideoRules::isVeo(model)) {
        // A path already present, or a seventh one, is dropped silently; addImageRefusal() is what
        // gives the user a reason.
        if (!imagePaths.contains(path) && imagePaths.size() < Img2VideoRules::kMaxVeoImages) {
            imagePaths.append(path);
        }
    } else {
        imagePaths = QStringList{path};
    }
    // A second veo image moves a chosen 4 s or 6 s to 8 s.
    duration = clampedDuration();
}

void Img2VideoDraft::removeImageAt(int index)
{
    if (index >= 0 && index < imagePaths.size()) {
        imagePaths.removeAt(index);
    }
    // Going from two veo images back to one keeps the 8 s, which one image also allows; the
    // earlier choice is not brought back.
    duration = clampedDuration();
}

std::optional<QString> Img2VideoDraft::runRefusal(const QString& trimmedPrompt) const
{
    if (imagePaths.isEmpty()) {
        return Img2VideoRules::isVeo(model) ? QStringLiteral("请至少选择 1 张参考图")
                                            : QStringLiteral("请先从模版库选择图片");
    }
    if (trimmedPrompt.isEmpty()) {
        return QStringLiteral("请填写运动/画面描述");
    }
    return std::nullopt;
}

int Img2VideoDraft::clampedDuration() const
{
    return Img2VideoRules::clampDuration(model, duration, int(imagePaths.size()));
}

QString Img2VideoDraft::title() const { return QStringLiteral("图生视频 · ") + Img2VideoRules::modelLabel(model); }

QString Img2VideoDraft::statusLine() const { return status.value_or(QStringLiteral("完成")); }

std::optional<QString> Img2VideoDraft::summary() const { return VideoResultList::summary(int(results.size())); }

Json Img2VideoDraft::payload() const
{
    Json map = Json::object();
    map["model"] = json::toStd(model);
    map["duration"] = duration;
    map["aspectRatio"] = json::toStd(aspectRatio);
    map["sourceKind"] = json::toStd(TemplateKindX::name(sourceKind));
    map["imagePaths"] = json::fromStringList(imagePaths);
    map["prompt"] = json::toStd(prompt.trimmed());
    map["remark"] = json::toStd(remark.trimmed());
    // The first result's video is repeated at the top level, under the keys parseResults() reads
    // for a single-result record. Both are null while there are no results.
    map["videoUrl"] = results.isEmpty() ? Json(nullptr) : json::fromOptional(results.first().videoUrl);
    map["localVideoPath"] = results.isEmpty() ? Json(nullptr) : json::fromOptional(results.first().localVideoPath);
    map["note"] = json::fromOptional(note);
    map["results"] = VideoResultList::toJson(results);
    return map;
}

void Img2VideoDraft::restore(const Json& payload, const std::optional<QString>& storedStatus, qint64 nowMs)
{
    // The model and the images are read before the duration, whose clamp uses both: a stored 4 s
    // with veo and two images comes back as 8 s.
    model = Img2VideoRules::modelFrom(payload);
    // A payload without a kind leaves the current one; an unknown name becomes scene.
    if (const auto kind = json::optionalText(payload, "sourceKind")) {
        sourceKind = TemplateKindX::fromName(*kind).value_or(TemplateKind::scene);
    }
    imagePaths = VideoResultList::stringList(payload, "imagePaths");
    // A missing or empty prompt keeps the one the draft has.
    if (const auto stored = VideoResultList::nonEmptyText(payload, "prompt")) {
        prompt = *stored;
    }
    remark = json::textOr(payload, "remark");
    duration = Img2VideoRules::clampDuration(model, Img2VideoRules::storedDuration(payload), int(imagePaths.size()));
    aspectRatio = Img2VideoRules::clampAspect(json::textOr(payload, "aspectRatio", QStringLiteral("9:16")));
    results = parseResults(payload, nowMs);
    note = json::optionalText(payload, "note");
    status = storedStatus.value_or(QStringLiteral("已从历史恢复"));
}

QList<Img2VideoResult> Img2VideoDraft::parseResults(const Json& payload, qint64 nowMs)
{
    // The callback builds one result from the top-level keys of a single-result record, with the
    // first input image as poster. It holds the payload by reference, so it must run within this
    // call.
    return VideoResultList::parse<Img2VideoResult>(payload, [&payload, nowMs] {
        Img2VideoResult legacy;
        legacy.id = QStringLiteral("legacy-1");
        legacy.model = Img2VideoRules::modelFrom(payload);
        legacy.duration = Img2VideoRules::storedDuration(payload);
        legacy.createdAt = nowMs;
        legacy.aspectRatio = QStringLiteral("9:16");
        legacy.videoUrl = json::optionalText(payload, "videoUrl");
        legacy.localVideoPath = json::optionalText(payload, "localVideoPath");
        legacy.note = json::optionalText(payload, "note");
        const QStringList images = VideoResultList::stringList(payload, "imagePaths");
        if (!images.isEmpty()) {
            legacy.posterPath = images.first();
        }
        legacy.prompt = json::textOr(payload, "prompt");
        legacy.remark = json::textOr(payload, "remark");
        return legacy;
    });
}
