#include "services/task_history_store.h"

#include "core/atomic_file.h"
#include "core/background.h"
#include "core/clock.h"
#include "core/failures.h"
#include "core/pending_writes.h"
#include "services/data_root.h"
#include "services/media_cache.h"
#include "services/task_history_events.h"
#include "utils/local_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace {

// A stored file of an id: absent, present and readable, or present and damaged.
struct Stored {
    bool exists = false;
    std::optional<TaskHistoryItem> record;
};

// With `throwIfUnreadable`, a file that is there but cannot be read now throws instead of
// reading as damaged: a save must not move aside a record that may be whole.
Stored readStored(const QString& path, bool throwIfUnreadable = false)
{
    if (!QFileInfo::exists(path)) {
        return {};
    }
    QByteArray bytes;
    try {
        bytes = AtomicFile::read(path);
    } catch (const FileSystemFailure&) {
        if (throwIfUnreadable) {
            throw;
        }
        return {true, std::nullopt};
    }
    try {
        return {true, TaskHistoryItem::decode(bytes)};
    } catch (...) {
        return {true, std::nullopt};
    }
}

QCoro::Task<Stored> readStoredInBackground(QString path)
{
    const auto read = [path] { return readStored(path); };
    co_return co_await runInBackground(read);
}

// Ids become file names: anything that could leave the history folder is no task id.
bool isSafeId(const QString& id)
{
    return !id.isEmpty() && id != u"." && id != u".." && !id.contains(u'/') && !id.contains(u'\\') &&
           !id.contains(u':') && !id.contains(QChar(0));
}

QString taskPath(const QString& dir, const QString& id) { return QDir(dir).filePath(id + QStringLiteral(".json")); }

bool isMediaKey(const QString& key)
{
    if (key.isEmpty()) {
        return false;
    }
    const QString lower = key.toLower();
    return lower.endsWith(u"path") || lower.endsWith(u"paths") || lower.endsWith(u"url") || lower.endsWith(u"urls");
}

// Every non-empty text under a media key, each once, in payload order. A list passes its
// key to its elements; an object gives each value its own key.
void collectMediaTexts(const Json& value, const QString& key, QStringList& out)
{
    if (value.is_string()) {
        const QString text = json::toQString(value.get_ref<const std::string&>());
        if (isMediaKey(key) && !text.isEmpty() && !out.contains(text)) {
            out.append(text);
        }
    } else if (value.is_array()) {
        for (const Json& element : value) {
            collectMediaTexts(element, key, out);
        }
    } else if (value.is_object()) {
        for (const auto& [entryKey, entry] : value.items()) {
            collectMediaTexts(entry, json::toQString(entryKey), out);
        }
    }
}

Json replaceMediaTexts(const Json& value, const QString& key, const QHash<QString, QString>& copies)
{
    if (value.is_string()) {
        if (isMediaKey(key)) {
            const auto found = copies.constFind(json::toQString(value.get_ref<const std::string&>()));
            if (found != copies.constEnd()) {
                return json::toStd(*found);
            }
        }
        return value;
    }
    if (value.is_array()) {
        Json list = Json::array();
        for (const Json& element : value) {
            list.push_back(replaceMediaTexts(element, key, copies));
        }
        return list;
    }
    if (value.is_object()) {
        Json object = Json::object();
        for (const auto& [entryKey, entry] : value.items()) {
            object[entryKey] = replaceMediaTexts(entry, json::toQString(entryKey), copies);
        }
        return object;
    }
    return value;
}

QCoro::Task<> deleteTaskFile(QString path)
{
    // Off the UI thread: a file held elsewhere is tried again for a while.
    const auto remove = [path] { AtomicFile::remove(path); };
    co_await runInBackground(remove);
}

// The record as written, or none when nothing was.
QCoro::Task<std::optional<TaskHistoryItem>> patchTaskFile(QString path, std::function<bool(TaskHistoryItem&)> change)
{
    const qint64 now = Clock::instance().nowMs();
    const auto patchStored = [path, change = std::move(change), now]() -> std::optional<TaskHistoryItem> {
        std::optional<TaskHistoryItem> record = readStored(path).record;
        if (!record || !change(*record)) {
            return std::nullopt;
        }
        record->setUpdatedAt(now);
        AtomicFile::write(path, record->encode());
        return record;
    };
    co_return co_await runInBackground(patchStored);
}

QCoro::Task<bool> patchAndTell(QString path, std::function<bool(TaskHistoryItem&)> change, QString user, QString id)
{
    const std::optional<TaskHistoryItem> written = co_await patchTaskFile(std::move(path), std::move(change));
    if (!written) {
        co_return false;
    }
    // Told in the write's turn: a save a page starts on hearing it lands after it.
    Q_EMIT TaskHistoryEvents::instance().patched(user, id, *written);
    co_return true;
}

QCoro::Task<> pinTaskFile(QString path, qint64 pinnedAt)
{
    const auto pin = [path, pinnedAt] {
        std::optional<TaskHistoryItem> record = readStored(path).record;
        if (record) {
            record->setPinnedAt(pinnedAt);
            AtomicFile::write(path, record->encode());
        }
    };
    co_await runInBackground(pin);
}

}  // namespace

QString TaskHistoryStore::newId(TaskModule module)
{
    const quint32 random = QRandomGenerator::global()->bounded(0xFFFFFF);
    return TaskModuleX::idPrefix(module) + QLatin1Char('-') + QString::number(Clock::instance().nowMs()) +
           QLatin1Char('-') + QStringLiteral("%1").arg(random, 6, 16, QLatin1Char('0'));
}

QString TaskHistoryStore::userKey(const std::optional<QString>& email)
{
    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9_.+@-]+"));
    static const QRegularExpression pointsOnly(QStringLiteral("^\\.+$"));
    QString key = email.value_or(QStringLiteral("local")).trimmed().replace(others, QStringLiteral("_"));
    if (key.isEmpty()) {
        return QStringLiteral("local");
    }
    // "." and ".." would name the history folder itself or the data root.
    if (pointsOnly.match(key).hasMatch()) {
        key.fill(u'_');
    }
    return key;
}

QString TaskHistoryStore::historyDir(const std::optional<QString>& email)
{
    return DataRoot::ensure(QDir(DataRoot::historyDir()).filePath(userKey(email)));
}

void TaskHistoryStore::sortForList(QList<TaskHistoryItem>& records)
{
    std::sort(records.begin(), records.end(), [](const TaskHistoryItem& a, const TaskHistoryItem& b) {
        if (a.isPinned() != b.isPinned()) {
            return a.isPinned();
        }
        if (a.isPinned()) {
            return a.pinnedAt() > b.pinnedAt();
        }
        return a.updatedAt() > b.updatedAt();
    });
}

QString TaskHistoryStore::duplicateTitle(const QString& title)
{
    static const QRegularExpression numbered(QStringLiteral("^(.*) 副本(?: (\\d+))?$"));
    const QString trimmed = title.trimmed();
    const QRegularExpressionMatch match = numbered.match(trimmed);
    if (!match.hasMatch()) {
        return trimmed + QStringLiteral(" 副本");
    }
    bool ok = false;
    qint64 number = match.captured(2).toLongLong(&ok);
    if (!ok || number == std::numeric_limits<qint64>::max()) {
        number = 1;
    }
    return match.captured(1) + QStringLiteral(" 副本 ") + QString::number(number + 1);
}

QCoro::Task<TaskHistoryItem> TaskHistoryStore::writeKeepingPin(TaskHistoryItem record,
                                                               const std::optional<QString>& email, Keep keep,
                                                               bool onlyOverStored, KeepFromStored keepFromStored)
{
    if (!isSafeId(record.id())) {
        throw ArgumentError(QStringLiteral("任务 ID 无效：") + record.id());
    }
    const QString path = taskPath(historyDir(email), record.id());
    // The whole save, from reading the stored file to writing the new one, takes its turn
    // among the writes of that file, so an older snapshot never lands after a newer one.
    std::function<QCoro::Task<TaskHistoryItem>()> write = [path, record = std::move(record), keep, onlyOverStored,
                                                           keepFromStored = std::move(keepFromStored)]() mutable {
        return writeInTurn(path, std::move(record), keep, onlyOverStored, std::move(keepFromStored));
    };
    co_return co_await PendingWrites::instance().inOrder(path, std::move(write));
}

QCoro::Task<TaskHistoryItem> TaskHistoryStore::writeInTurn(QString path, TaskHistoryItem given, Keep keep,
                                                           bool onlyOverStored, KeepFromStored keepFromStored)
{
    struct Kept {
        qint64 pinnedAt = 0;
        qint64 createdAt = 0;
        QString title;
    };
    struct Read {
        std::optional<Kept> kept;
        TaskHistoryItem record;
    };
    // Only what is kept comes back to this thread; the stored record stays in the pool.
    const auto readKeptMovingAside = [path, given = std::move(given), keepFromStored = std::move(keepFromStored),
                                      onlyOverStored]() mutable -> Read {
        // A save that writes only over a stored record must not take one it cannot read now
        // for damaged: it would move the task out of the history and write nothing in its place.
        const Stored found = readStored(path, onlyOverStored);
        if (found.exists && !found.record) {
            AtomicFile::moveAside(path, QStringLiteral(".damaged-"));
        }
        if (!found.record) {
            return {std::nullopt, std::move(given)};
        }
        if (keepFromStored) {
            keepFromStored(*found.record, given);
        }
        return {Kept{found.record->pinnedAt(), found.record->createdAt(), found.record->title()}, std::move(given)};
    };
    Read read = co_await runInBackground(std::move(readKeptMovingAside));
    const std::optional<Kept>& stored = read.kept;
    TaskHistoryItem record = std::move(read.record);
    if (!stored && onlyOverStored) {
        co_return record;
    }
    if (stored) {
        record.setPinnedAt(stored->pinnedAt);
        if (keep == Keep::pinAndOrigin) {
            record.setCreatedAt(stored->createdAt);
            if (!stored->title.trimmed().isEmpty()) {
                record.setTitle(stored->title);
            }
        }
    }
    if (keep != Keep::pinOnly) {
        record.setUpdatedAt(Clock::instance().nowMs());
        if (record.title().trimmed().isEmpty()) {
            record.setTitle(record.displayTitle());
        }
    }
    // Encoding a large record takes long: the record goes to the pool and comes back.
    auto encodeAndWrite = [path, record = std::move(record)]() mutable {
        AtomicFile::write(path, record.encode());
        return std::move(record);
    };
    co_return co_await runInBackground(std::move(encodeAndWrite));
}

QCoro::Task<TaskHistoryItem> TaskHistoryStore::save(TaskHistoryItem record, std::optional<QString> email)
{
    co_return co_await writeKeepingPin(std::move(record), email, Keep::pinStampingTitle);
}

QCoro::Task<> TaskHistoryStore::saveKeepingOrigin(TaskHistoryItem record, std::optional<QString> email,
                                                  bool onlyOverStored, KeepFromStored keepFromStored)
{
    co_await writeKeepingPin(std::move(record), email, Keep::pinAndOrigin, onlyOverStored, std::move(keepFromStored));
}

QCoro::Task<std::optional<TaskHistoryItem>> TaskHistoryStore::load(QString id, std::optional<QString> email)
{
    Found found = co_await find(std::move(id), std::move(email));
    co_return std::move(found.record);
}

QCoro::Task<TaskHistoryStore::Found> TaskHistoryStore::find(QString id, std::optional<QString> email)
{
    const QString dir = historyDir(email);
    if (!isSafeId(id)) {
        co_return Found{};
    }
    const QString path = taskPath(dir, id);
    // In the file's turn: a save started before this read has landed when it reads.
    std::function<QCoro::Task<Stored>()> read = [path] { return readStoredInBackground(path); };
    Stored stored = co_await PendingWrites::instance().readFileInTurn(path, std::move(read));
    co_return Found{stored.exists, std::move(stored.record)};
}

QCoro::Task<QList<TaskHistoryItem>> TaskHistoryStore::list(std::optional<QString> email)
{
    const QString dir = historyDir(email);
    // A task whose first save is under way may not be in the folder yet.
    const QStringList underWay = PendingWrites::instance().filesUnderWayIn(dir);
    const auto listFolder = [dir] {
        QDir folder(dir);
        if (!folder.isReadable()) {
            throw FileSystemFailure(QStringLiteral("Directory listing failed"), dir);
        }
        QStringList paths;
        const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort);
        for (const QFileInfo& entry : entries) {
            if (entry.fileName().toLower().endsWith(u".json")) {
                // Named as the saves name it, so both take their turns in one line.
                paths.append(folder.filePath(entry.fileName()));
            }
        }
        return paths;
    };
    QStringList paths = co_await runInBackground(listFolder);
    paths.append(underWay);
    paths.removeDuplicates();
    // Every file in its turn: the saves started before the listing land before it reads them,
    // and no save waits for the read of another file. Parsing dominates: the pool does it.
    std::function<std::optional<TaskHistoryItem>(const QString&)> readOne = [](const QString& path) {
        return readStored(path).record;
    };
    QList<TaskHistoryItem> records = co_await PendingWrites::instance().readInTurn(std::move(paths), readOne);
    sortForList(records);
    co_return records;
}

QCoro::Task<> TaskHistoryStore::remove(QString id, std::optional<QString> email)
{
    const QString dir = historyDir(email);
    if (!isSafeId(id)) {
        co_return;
    }
    const QString path = taskPath(dir, id);
    // After the writes of that file started before it, so none of them brings it back.
    std::function<QCoro::Task<>()> deletion = [path] { return deleteTaskFile(path); };
    co_await PendingWrites::instance().inOrder(path, std::move(deletion));
}

QCoro::Task<> TaskHistoryStore::setPinned(QString id, bool pinned, std::optional<QString> email)
{
    const QString dir = historyDir(email);
    if (!isSafeId(id)) {
        co_return;
    }
    // Back to the file that was read: the id written inside it is never a file name.
    const QString path = taskPath(dir, id);
    const qint64 pinnedAt = pinned ? Clock::instance().nowMs() : 0;
    std::function<QCoro::Task<>()> pin = [path, pinnedAt] { return pinTaskFile(path, pinnedAt); };
    co_await PendingWrites::instance().inOrder(path, std::move(pin));
}

QCoro::Task<bool> TaskHistoryStore::patch(QString id, std::function<bool(TaskHistoryItem&)> change,
                                          std::optional<QString> email)
{
    const QString dir = historyDir(email);
    if (!isSafeId(id)) {
        co_return false;
    }
    const QString path = taskPath(dir, id);
    std::function<QCoro::Task<bool>()> write = [path, change = std::move(change), user = userKey(email), id] {
        return patchAndTell(path, change, user, id);
    };
    co_return co_await PendingWrites::instance().inOrder(path, std::move(write));
}

QCoro::Task<TaskHistoryItem> TaskHistoryStore::duplicate(TaskHistoryItem record, std::optional<QString> email)
{
    // The record as it is stored once the saves started before this copy have landed; the
    // one given, as the caller listed it, when none is stored.
    // The copies belong to the write of the new record: the program's end waits for both.
    const PendingWrites::UnderWay underWay;
    Found stored = co_await find(record.id(), email);
    if (stored.record) {
        record = std::move(*stored.record);
    }
    const qint64 now = Clock::instance().nowMs();
    QStringList texts;
    collectMediaTexts(record.payload(), QString(), texts);
    QHash<QString, QString> copies;
    for (const QString& text : texts) {
        if (!MediaCache::isLocalFile(text)) {
            continue;
        }
        try {
            copies.insert(text, co_await MediaCache::copyLocalFile(text, QFileInfo(text).completeBaseName()));
        } catch (const std::exception&) {
            // A file that cannot be copied keeps its source path in the copy.
        }
    }
    TaskHistoryItem copy(newId(record.module()), record.module(), now, now, duplicateTitle(record.displayTitle()),
                         record.statusLine(), record.storedSummary(), 0,
                         replaceMediaTexts(record.payload(), QString(), copies));
    // A record that could not be saved leaves no copies that nothing names.
    co_return co_await LocalFiles::removedOnFailure(copies.values(), save(std::move(copy), std::move(email)));
}

QCoro::Task<UgcDraft> TaskHistoryStore::saveUgc(UgcDraft draft, std::optional<QString> email, bool onlyOverStored)
{
    draft.updatedAt = Clock::instance().nowMs();
    if (draft.title.trimmed().isEmpty() && !draft.productName.trimmed().isEmpty()) {
        draft.title = draft.productName.trimmed();
    }
    TaskHistoryItem record = TaskHistoryItem::fromUgc(draft);
    record.setUpdatedAt(draft.updatedAt);
    co_await writeKeepingPin(std::move(record), email, Keep::pinOnly, onlyOverStored);
    co_return draft;
}

QCoro::Task<std::optional<UgcDraft>> TaskHistoryStore::loadUgc(QString id, std::optional<QString> email)
{
    const std::optional<TaskHistoryItem> record = co_await load(std::move(id), std::move(email));
    if (!record) {
        co_return std::nullopt;
    }
    co_return record->asUgc();
}
