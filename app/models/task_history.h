#pragma once

#include "core/json_util.h"
#include "models/ugc_draft.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The nine creation modules, in their display order.
enum class TaskModule { ugc, tryon, recognize, img2img, txt2img, img2video, img2videoSeedance, lipsync, videoMerge };

// The fixed properties of each module.
namespace TaskModuleX {
const QList<TaskModule>& values();
// The stored form ("img2videoSeedance").
QString name(TaskModule module);
QString label(TaskModule module);
// The route that reopens a task ("/img2video-seedance").
QString routePath(TaskModule module);
// The first part of a task id ("img2video-seedance").
QString idPrefix(TaskModule module);
// The page title and card title ("图生视频 · Seedance"), the rail's short label ("Seedance"),
// the card's and page header's subtitle and the Material icon's code point.
QString title(TaskModule module);
QString railLabel(TaskModule module);
QString subtitle(TaskModule module);
char32_t icon(TaskModule module);
// The module whose route starts `path` (the longest such route), or none.
std::optional<TaskModule> ofPath(const QString& path);
// Any stored text to a module; unknown texts and none give ugc. Never fails.
TaskModule parse(const std::optional<QString>& text);
}  // namespace TaskModuleX

// One saved task: eight reserved members and the module's own payload, stored flat in
// one JSON object (a payload key equal to a reserved key overwrites it when written).
class TaskHistoryItem {
public:
    TaskHistoryItem(QString id, TaskModule module, qint64 createdAt, qint64 updatedAt, QString title,
                    std::optional<QString> statusLine, std::optional<QString> storedSummary, qint64 pinnedAt,
                    Json payload);

    const QString& id() const { return m_id; }
    TaskModule module() const { return m_module; }
    qint64 createdAt() const { return m_createdAt; }
    qint64 updatedAt() const { return m_updatedAt; }
    const QString& title() const { return m_title; }
    const std::optional<QString>& statusLine() const { return m_statusLine; }
    const std::optional<QString>& storedSummary() const { return m_storedSummary; }
    // 0 means not pinned.
    qint64 pinnedAt() const { return m_pinnedAt; }
    bool isPinned() const { return m_pinnedAt > 0; }
    // An object, keys in the order the module put them in.
    const Json& payload() const { return m_payload; }

    void setCreatedAt(qint64 ms) { m_createdAt = ms; }
    void setUpdatedAt(qint64 ms) { m_updatedAt = ms; }
    void setTitle(const QString& title) { m_title = title; }
    void setPinnedAt(qint64 ms) { m_pinnedAt = ms; }
    void setPayload(Json payload) { m_payload = std::move(payload); }

    Json toJson() const;
    // Throws TypeFailure when a time member holds a non-number.
    static TaskHistoryItem fromJson(Json map);
    // The file text: UTF-8, two-space indent.
    QByteArray encode() const;
    // Throws TypeFailure for text that is not a JSON object or fails fromJson.
    static TaskHistoryItem decode(const QByteArray& text);

    QString displayTitle() const;
    QString summary() const;
    // Local image paths that may stand for the task, best first, without duplicates.
    QStringList previewCandidates() const;
    bool previewShowsPlay() const;
    // The same with the record's asUgc() given, so that a large draft is parsed only once.
    QString displayTitle(const std::optional<UgcDraft>& draft) const;
    QString summary(const std::optional<UgcDraft>& draft) const;
    QStringList previewCandidates(const std::optional<UgcDraft>& draft) const;
    bool previewShowsPlay(const std::optional<UgcDraft>& draft) const;

    // The UGC draft of a ugc record, or none (another module, or a payload that does not read).
    std::optional<UgcDraft> asUgc() const;
    static TaskHistoryItem fromUgc(const UgcDraft& draft);

    // "id", "module", "createdAt", "updatedAt", "title", "statusLine", "summary", "pinnedAt".
    static const QStringList& reservedKeys();

private:
    QString m_id;
    TaskModule m_module;
    qint64 m_createdAt;
    qint64 m_updatedAt;
    QString m_title;
    std::optional<QString> m_statusLine;
    std::optional<QString> m_storedSummary;
    qint64 m_pinnedAt;
    Json m_payload;
};
