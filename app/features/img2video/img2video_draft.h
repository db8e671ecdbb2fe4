#pragma once

#include "features/img2video/img2video_result.h"
#include "models/template_library.h"

#include <QList>
#include <QStringList>

#include <optional>

// What the image-to-video screen keeps in its task record, with the edits that keep the
// model, duration, frame ratio and reference images consistent.
struct Img2VideoDraft {
    static QString defaultPrompt();

    QString model = QStringLiteral("sora");
    int duration = 8;
    QString aspectRatio = QStringLiteral("9:16");
    TemplateKind sourceKind = TemplateKind::scene;
    QStringList imagePaths;
    QString prompt = defaultPrompt();
    QString remark;
    std::optional<QString> note;
    std::optional<QString> status;
    QList<Img2VideoResult> results;

    // Sora keeps only the first image; duration and ratio follow the model.
    void setModel(const QString& id);
    void setDuration(int seconds);
    void setAspect(const QString& ratio);
    // The error shown instead of a picker, or none when another image may be picked.
    std::optional<QString> addImageRefusal() const;
    // Veo appends a new path; sora replaces the image.
    void addImage(const QString& path);
    void removeImageAt(int index);
    // The validation text of a run with this description, or none when it may start.
    std::optional<QString> runRefusal(const QString& trimmedPrompt) const;
    int clampedDuration() const;

    QString title() const;
    QString statusLine() const;
    std::optional<QString> summary() const;
    Json payload() const;
    // Applies a stored payload; `nowMs` dates a result read from an older single-result record.
    void restore(const Json& payload, const std::optional<QString>& statusLine, qint64 nowMs);

    static QList<Img2VideoResult> parseResults(const Json& payload, qint64 nowMs);
};
