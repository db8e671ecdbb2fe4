#pragma once

#include "core/json_util.h"

#include <QList>
#include <QString>

#include <optional>

// The kinds of library entries, in display order.
enum class TemplateKind { model, scene, fusion, voice, prompt, note, assetImage, assetVideo };

// The fixed properties of each kind.
namespace TemplateKindX {
const QList<TemplateKind>& values();
// The stored id and folder name ("asset_image").
QString id(TemplateKind kind);
// The enumeration name as module payloads store it ("assetImage").
QString name(TemplateKind kind);
// The kind of an exact enumeration name, or none.
std::optional<TemplateKind> fromName(const QString& text);
// Names one entry ("模特").
QString itemLabel(TemplateKind kind);
// Names the kind's whole library ("模特库").
QString label(TemplateKind kind);
// Used when a file has no extension (".png").
QString defaultExtension(TemplateKind kind);
bool isImage(TemplateKind kind);
bool isText(TemplateKind kind);
// The kinds an entry of `kind` may be moved to.
QList<TemplateKind> moveTargets(TemplateKind kind);
// Lenient parse of a stored kind; none for anything unknown.
std::optional<TemplateKind> fromId(const std::optional<QString>& text);
}  // namespace TemplateKindX

enum class VoiceGender { male, female };

namespace VoiceGenderX {
// "male" or "female".
QString id(VoiceGender gender);
// "男声" or "女声".
QString label(VoiceGender gender);
std::optional<VoiceGender> fromId(const std::optional<QString>& text);
}  // namespace VoiceGenderX

// One library entry: a file in its kind's folder plus one element of "index.json".
struct TemplateItem {
    QString id;
    TemplateKind kind = TemplateKind::model;
    QString name;
    QString filePath;
    qint64 createdAt = 0;
    std::optional<VoiceGender> gender;  // voices only
    qint64 pinnedAt = 0;                // 0 when not pinned

    Json toJson() const;
    // Throws TypeFailure when "createdAt" or "pinnedAt" holds a non-number.
    static TemplateItem fromJson(const Json& map);
};
