/*
 * Maps the library's entry kinds and voice genders to their stored ids, display labels and file
 * extensions, and turns library entries into JSON and back. One constant table holds the fixed
 * texts of each kind, and the lookups pick their row by the enumeration value. Writing uses one
 * canonical id, while reading ignores case and accepts several spellings, so an entry read under
 * an alias is written back under the canonical id.
 */
#include "models/template_library.h"

namespace {

struct KindInfo {
    TemplateKind kind;
    const char* name;
    const char* id;
    const char* itemLabel;
    const char* label;
    const char* extension;
};

// The rows must stand in the order of the TemplateKind enumerators, because info() uses the
// enumerator's value as the row index: scene has the value 1 and reads the second row. A new kind
// needs its row at the matching position.
const KindInfo kKinds[] = {
    {TemplateKind::model, "model", "model", "模特", "模特库", ".png"},
    {TemplateKind::scene, "scene", "scene", "场景", "场景库", ".png"},
    {TemplateKind::fusion, "fusion", "fusion", "融合图", "融合图库", ".png"},
    {TemplateKind::voice, "voice", "voice", "音色", "语音库", ".mp3"},
    {TemplateKind::prompt, "prompt", "prompt", "Prompt", "Prompt 库", ".txt"},
    {TemplateKind::note, "note", "note", "笔记", "记事本", ".txt"},
    {TemplateKind::assetImage, "assetImage", "asset_image", "素材图", "素材图片", ".png"},
    {TemplateKind::assetVideo, "assetVideo", "asset_video", "素材视频", "素材视频", ".mp4"},
};

const KindInfo& info(TemplateKind kind) { return kKinds[int(kind)]; }

bool oneOf(const QString& text, std::initializer_list<const char16_t*> names)
{
    for (const char16_t* name : names) {
        if (text == QStringView(name)) {
            return true;
        }
    }
    return false;
}

}  // namespace

namespace TemplateKindX {

const QList<TemplateKind>& values()
{
    // Built once, on the first call, so the order handed out is the order of the table rows.
    static const QList<TemplateKind> list = [] {
        QList<TemplateKind> all;
        for (const KindInfo& entry : kKinds) {
            all.append(entry.kind);
        }
        return all;
    }();
    return list;
}

QString id(TemplateKind kind) { return QString::fromUtf8(info(kind).id); }
QString name(TemplateKind kind) { return QString::fromUtf8(info(kind).name); }

std::optional<TemplateKind> fromName(const QString& text)
{
    for (const KindInfo& entry : kKinds) {
        // The comparison is exact and case-sensitive: "assetImage" matches, while "asset_image"
        // and "assetimage" give none. fromId() is the lenient counterpart.
        if (text == QLatin1String(entry.name)) {
            return entry.kind;
        }
    }
    return std::nullopt;
}
QString itemLabel(TemplateKind kind) { return QString::fromUtf8(info(kind).itemLabel); }
QString label(TemplateKind kind) { return QString::fromUtf8(info(kind).label); }
QString defaultExtension(TemplateKind kind) { return QString::fromUtf8(info(kind).extension); }

bool isImage(TemplateKind kind)
{
    return kind == TemplateKind::model || kind == TemplateKind::scene || kind == TemplateKind::fusion ||
           kind == TemplateKind::assetImage;
}

bool isText(TemplateKind kind) { return kind == TemplateKind::prompt || kind == TemplateKind::note; }

QList<TemplateKind> moveTargets(TemplateKind kind)
{
    if (isImage(kind)) {
        QList<TemplateKind> targets{TemplateKind::model, TemplateKind::scene, TemplateKind::fusion,
                                    TemplateKind::assetImage};
        // An entry cannot move to the kind it already has: for scene, the targets left are model,
        // fusion and assetImage.
        targets.removeAll(kind);
        return targets;
    }
    if (kind == TemplateKind::prompt) {
        return {TemplateKind::note};
    }
    if (kind == TemplateKind::note) {
        return {TemplateKind::prompt};
    }
    // Voices and video assets end here, as no other kind takes their files.
    return {};
}

std::optional<TemplateKind> fromId(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    // The spellings below must be in lower case, since the key is lowered before it is compared.
    // This is also how the enumeration name "assetImage" is accepted, as "assetimage".
    const QString key = text->toLower();
    if (oneOf(key, {u"model"})) {
        return TemplateKind::model;
    }
    if (oneOf(key, {u"scene", u"product"})) {
        return TemplateKind::scene;
    }
    if (oneOf(key, {u"fusion"})) {
        return TemplateKind::fusion;
    }
    if (oneOf(key, {u"voice"})) {
        return TemplateKind::voice;
    }
    if (oneOf(key, {u"prompt"})) {
        return TemplateKind::prompt;
    }
    if (oneOf(key, {u"note", u"notepad"})) {
        return TemplateKind::note;
    }
    if (oneOf(key, {u"asset_image", u"assetimage", u"material_image"})) {
        return TemplateKind::assetImage;
    }
    if (oneOf(key, {u"asset_video", u"assetvideo", u"material_video"})) {
        return TemplateKind::assetVideo;
    }
    return std::nullopt;
}

}  // namespace TemplateKindX

namespace VoiceGenderX {

QString id(VoiceGender gender)
{
    return gender == VoiceGender::male ? QStringLiteral("male") : QStringLiteral("female");
}

QString label(VoiceGender gender)
{
    return gender == VoiceGender::male ? QStringLiteral("男声") : QStringLiteral("女声");
}

std::optional<VoiceGender> fromId(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    // "M" and "Male" both give male after lowering; the Chinese spellings have no case and are
    // compared as they stand.
    const QString key = text->toLower();
    if (oneOf(key, {u"male", u"m", u"男", u"男声"})) {
        return VoiceGender::male;
    }
    if (oneOf(key, {u"female", u"f", u"女", u"女声"})) {
        return VoiceGender::female;
    }
    return std::nullopt;
}

}  // namespace VoiceGenderX

Json TemplateItem::toJson() const
{
    Json map = Json::object();
    map["id"] = json::toStd(id);
    map["kind"] = json::toStd(TemplateKindX::id(kind));
    map["name"] = json::toStd(name);
    map["filePath"] = json::toStd(filePath);
    map["createdAt"] = createdAt;
    // The key is left out when there is no gender, and likewise "pinnedAt" below for an entry that
    // is not pinned, so readers must cope with both being absent.
    if (gender) {
        map["gender"] = json::toStd(VoiceGenderX::id(*gender));
    }
    if (pinnedAt > 0) {
        map["pinnedAt"] = pinnedAt;
    }
    return map;
}

TemplateItem TemplateItem::fromJson(const Json& map)
{
    // A missing or unknown kind falls back to model instead of failing the load, whereas a missing
    // or unknown gender stays none. The initializers must keep the declaration order of the
    // fields.
    return TemplateItem{
        .id = json::textOr(map, "id"),
        .kind = TemplateKindX::fromId(json::optionalText(map, "kind")).value_or(TemplateKind::model),
        .name = json::textOr(map, "name", QStringLiteral("未命名")),
        .filePath = json::textOr(map, "filePath"),
        .createdAt = json::timeMember(map, "createdAt"),
        .gender = VoiceGenderX::fromId(json::optionalText(map, "gender")),
        .pinnedAt = json::timeMember(map, "pinnedAt"),
    };
}
