#pragma once

#include "features/img2video/seedance_result.h"
#include "features/img2video/seedance_rules.h"

#include <QList>
#include <QStringList>

#include <optional>

// What the reference-based video screen keeps in its task record: the choices, the three
// reference lists in tag order and the results, with the edits that keep them within limits.
struct SeedanceDraft {
    using Kind = SeedanceRules::ReferenceKind;

    static QString samplePrompt();

    QString tier = SeedanceRules::kStandard;
    // Whole seconds, or the text "auto".
    Json duration = 15;
    QString resolution = QStringLiteral("720p");
    QString aspectRatio = QStringLiteral("9:16");
    bool generateAudio = true;
    QString prompt = samplePrompt();
    QStringList imagePaths;
    QStringList videoPaths;
    QStringList audioPaths;
    std::optional<QString> status;
    QList<SeedanceResult> results;

    void setTier(const QString& value);
    QStringList& references(Kind kind);
    const QStringList& references(Kind kind) const;
    bool isFull(Kind kind) const;
    // Adds a path that is not yet in its list while the list has room; false when nothing changed.
    bool addReference(Kind kind, const QString& path);
    void removeReference(Kind kind, int index);
    // The validation text of a run with this description, or none when it may start.
    std::optional<QString> runRefusal(const QString& trimmedPrompt) const;

    QString title() const;
    QString statusLine() const;
    std::optional<QString> summary() const;
    Json payload() const;
    // Applies a stored payload; `nowMs` dates a result read from an older single-result record.
    void restore(const Json& payload, const std::optional<QString>& statusLine, qint64 nowMs);

    static QList<SeedanceResult> parseResults(const Json& payload, qint64 nowMs);
};
