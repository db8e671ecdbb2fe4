#pragma once

#include "core/json_util.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// One storyboard step of a UGC video task.
struct UgcDraftStep {
    QString model = QStringLiteral("veo");  // "veo" or "sora"
    QString speech;
    QString visualPrompt;
    std::optional<QString> firstFrameUrl;
    std::optional<QString> firstFrameLocalPath;
    std::optional<QString> videoUrl;
    std::optional<QString> localVideoPath;
    std::optional<QString> dubVideoUrl;
    std::optional<QString> localDubVideoPath;
    bool useOriginalAudio = false;
    std::optional<QString> status;
    std::optional<QString> error;

    Json toJson() const;
    static UgcDraftStep fromJson(const Json& map);
    bool operator==(const UgcDraftStep&) const = default;
};

// The spoken script of a UGC task in one more language; the lists run parallel to the steps.
struct UgcLocaleVariant {
    QString lang;
    QStringList speeches;
    QList<std::optional<QString>> dubVideoUrls;
    QList<std::optional<QString>> localDubPaths;
    std::optional<QString> mergedUrl;  // a local file path
    // "idle", "scripting", "scripts_ready", "dubbing", "merging", "ready" or "failed".
    QString status = QStringLiteral("idle");
    std::optional<QString> error;

    Json toJson() const;
    static UgcLocaleVariant fromJson(const Json& map);

    // Pads the three lists to `n` entries (empty speeches, none for the rest) or cuts them.
    void ensureLength(int n);
    // ensureLength(n), then whether n >= 1 and each of the first n speeches is non-blank.
    bool speechesReady(int n);
    QString statusLabel() const;
};

// Language code -> variant, in insertion order.
using UgcLocales = QList<std::pair<QString, UgcLocaleVariant>>;

// The variant stored under `code`, or nullptr.
UgcLocaleVariant* findLocale(UgcLocales& locales, const QString& code);
const UgcLocaleVariant* findLocale(const UgcLocales& locales, const QString& code);

// The whole state of one UGC video task, stored as the payload of a task record.
struct UgcDraft {
    QString id;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    QString title;
    QString productName;
    QString productDesc;
    QString fusionReq = QStringLiteral("自然融合");
    QString scriptLang = QStringLiteral("en");
    std::optional<QString> modelLocalPath;
    std::optional<QString> productLocalPath;
    std::optional<QString> voiceLocalPath;
    std::optional<QString> modelImageUrl;
    std::optional<QString> productImageUrl;
    std::optional<QString> fusionImageUrl;
    std::optional<QString> fusionLocalPath;
    std::optional<QString> visualAnalysis;
    std::optional<QString> mergedUrl;  // the merged base film: a local file path
    std::optional<QString> statusLine;
    QList<UgcDraftStep> steps;
    UgcLocales locales;

    Json toJson() const;
    // Throws TypeFailure when "createdAt" or "updatedAt" holds a non-number.
    static UgcDraft fromJson(const Json& map);

    // The title, else the product name (trimmed), else "未命名任务".
    QString displayTitle() const;
    // The history line: "已融合 · 3 段分镜 · 已成片 · 1 语种变体", or "草稿".
    QString summary() const;

    // The variant stored under `code`, or nullptr.
    UgcLocaleVariant* locale(const QString& code);
    const UgcLocaleVariant* locale(const QString& code) const;
    // Stores `variant` under `code`, in the place of an earlier one of that code.
    void setLocale(const QString& code, UgcLocaleVariant variant);
};
