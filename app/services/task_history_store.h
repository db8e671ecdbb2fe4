#pragma once

#include "models/task_history.h"
#include "models/ugc_draft.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

// Keeps task records on disk, one JSON file per task in the signed-in user's history folder
// ("history/<user key>" under the data root). Holds no state; every screen makes its own.
// The last argument of each operation is the signed-in e-mail, or none when signed out.
//
// Operations that change a record take it by value and give back the record as written,
// so a save that was begun completes even when its screen is gone meanwhile.
class TaskHistoryStore {
public:
    // "<module id prefix>-<epoch ms>-<six hex digits>".
    static QString newId(TaskModule module);
    // The name of a user's history folder derived from the e-mail ("local" when none).
    static QString userKey(const std::optional<QString>& email);
    // The user's history folder, created with its parents.
    static QString historyDir(const std::optional<QString>& email);

    // Keeps the stored pin, stamps updatedAt, fills a blank title with displayTitle, writes.
    // A stored file of that id that does not read is moved aside first, never overwritten.
    // Writes of one task file complete in the order they were started.
    QCoro::Task<TaskHistoryItem> save(TaskHistoryItem record, std::optional<QString> email);
    // What a save takes over from the record stored under its id, beside what it keeps
    // anyway: given the stored record and the one to write, it changes the latter. Runs on
    // the thread pool and may touch nothing but the two records.
    using KeepFromStored = std::function<void(const TaskHistoryItem& stored, TaskHistoryItem& record)>;
    // The same, also keeping the stored createdAt and a stored title that is not blank (a
    // screen's draft), read in the same turn as the write, and what `keepFromStored` takes.
    // With `onlyOverStored`, nothing is written when no record of that id is stored.
    QCoro::Task<> saveKeepingOrigin(TaskHistoryItem record, std::optional<QString> email, bool onlyOverStored = false,
                                    KeepFromStored keepFromStored = {});
    // None when the file is missing or does not read.
    QCoro::Task<std::optional<TaskHistoryItem>> load(QString id, std::optional<QString> email);
    // What is stored under an id: whether a file of that id is there at all, and its record
    // when the file reads (a damaged file is there without one).
    struct Found {
        bool fileExists = false;
        std::optional<TaskHistoryItem> record;
    };
    QCoro::Task<Found> find(QString id, std::optional<QString> email);
    // Every readable record; pinned first (latest pin first), then latest update first.
    QCoro::Task<QList<TaskHistoryItem>> list(std::optional<QString> email);
    // Deletes the task file; the media it names stay.
    QCoro::Task<> remove(QString id, std::optional<QString> email);
    // Pins (now) or unpins a stored record without touching updatedAt or the title.
    QCoro::Task<> setPinned(QString id, bool pinned, std::optional<QString> email);
    // Changes the record of `id` as stored at the moment it takes its turn among the writes
    // of that file: `change` gets it and tells whether it changed it; a changed record is
    // written with updatedAt now and told to the pages (TaskHistoryEvents). Nothing is written
    // when no record of that id reads, so a deleted task stays deleted and a damaged file
    // stays as it is. True when written.
    // `change` runs on the thread pool and may touch nothing but the record.
    QCoro::Task<bool> patch(QString id, std::function<bool(TaskHistoryItem&)> change, std::optional<QString> email);
    // A new, saved record with copies of the local media files its payload names.
    QCoro::Task<TaskHistoryItem> duplicate(TaskHistoryItem record, std::optional<QString> email);

    // Stamps updatedAt, fills a blank title from the product name, writes it as a ugc record
    // keeping the stored pin; gives back the draft as stored. With `onlyOverStored`, nothing
    // is written when no record of that id is stored.
    QCoro::Task<UgcDraft> saveUgc(UgcDraft draft, std::optional<QString> email, bool onlyOverStored = false);
    // None unless the id names a readable ugc record whose payload reads as a draft.
    QCoro::Task<std::optional<UgcDraft>> loadUgc(QString id, std::optional<QString> email);

    // Sorts records in list order.
    static void sortForList(QList<TaskHistoryItem>& records);
    // " 副本" appended, or the copy number raised (" 副本 2", " 副本 3", ...).
    static QString duplicateTitle(const QString& title);

private:
    // What a write takes over from the stored record, beside the pin: pinOnly also leaves
    // updatedAt and the title as given; the others stamp them.
    // With `onlyOverStored`, nothing is written when no record of that id is stored.
    enum class Keep { pinOnly, pinStampingTitle, pinAndOrigin };
    QCoro::Task<TaskHistoryItem> writeKeepingPin(TaskHistoryItem record, const std::optional<QString>& email, Keep keep,
                                                 bool onlyOverStored = false, KeepFromStored keepFromStored = {});
    static QCoro::Task<TaskHistoryItem> writeInTurn(QString path, TaskHistoryItem given, Keep keep, bool onlyOverStored,
                                                    KeepFromStored keepFromStored);
};
