#pragma once

#include "models/template_library.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

// The one store of the template library: "library" under the data root, holding
// "index.json" and one folder per kind ("voices/male", "voices/female" for voices).
// Keeps nothing in memory: each operation reads the index anew and every change rewrites
// it whole; changes and reads take turns in the order they were started. A damaged index
// reads as empty and is moved aside before the next write; one that cannot be read lists as
// empty and fails every change until it can.
class TemplateLibraryStore {
public:
    static TemplateLibraryStore& instance();
    Q_DISABLE_COPY(TemplateLibraryStore)

    // The library folder (created).
    QString rootDir() const;

    // Entries of a kind whose files exist; pinned first (latest pin first), then newest.
    // For voices a gender keeps only voices of that gender.
    QCoro::Task<QList<TemplateItem>> list(TemplateKind kind, std::optional<VoiceGender> gender = std::nullopt);
    // Copies a file into the kind's folder as a new entry (not for text kinds).
    QCoro::Task<TemplateItem> importFile(TemplateKind kind, QString path, QString name,
                                         std::optional<VoiceGender> gender = std::nullopt);
    // Stores a text (prompt or note) as a new entry.
    QCoro::Task<TemplateItem> saveTextItem(TemplateKind kind, QString content, QString name);
    QCoro::Task<TemplateItem> savePrompt(QString content, QString name);
    // The entry's text, trimmed; empty when its file is missing.
    QCoro::Task<QString> readTextContent(TemplateItem item);
    // Rewrites a text entry's file; none when no text entry has that id.
    QCoro::Task<std::optional<TemplateItem>> updateTextContent(QString id, QString content);
    QCoro::Task<std::optional<TemplateItem>> rename(QString id, QString name);
    // True when an entry was removed (its file is deleted too).
    QCoro::Task<bool> remove(QString id);
    QCoro::Task<std::optional<TemplateItem>> setPinned(QString id, bool pinned);
    // Moves an entry and its file to another kind of the same family.
    QCoro::Task<TemplateItem> moveKind(QString id, TemplateKind target);

private:
    TemplateLibraryStore() = default;

    struct Index {
        QList<TemplateItem> items;
        bool damaged = false;
    };
    QString indexPath() const;
    QString kindDir(TemplateKind kind, std::optional<VoiceGender> gender = std::nullopt) const;
    QCoro::Task<Index> readAll() const;
    // The entries of a kind (and gender) whose files exist, unsorted.
    QCoro::Task<QList<TemplateItem>> readKind(TemplateKind kind, std::optional<VoiceGender> gender) const;
    // Runs a read of the library in its turn among the changes of the index.
    template <typename T> QCoro::Task<T> readInTurn(std::function<QCoro::Task<T>()> read) const;
    // Runs a change of the index (read, change, write) in its turn among the others.
    template <typename T> QCoro::Task<T> changeIndex(std::function<QCoro::Task<T>()> change) const;
    // Writes `items` as the whole index; a damaged index that was read is moved aside first.
    QCoro::Task<> writeAll(const Index& read, const QList<TemplateItem>& items) const;
};
