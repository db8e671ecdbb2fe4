/*
 * Keeps a library of media and text files together with a JSON index that names them. A change is
 * wrapped in a function and handed to changeIndex, which queues it under the index path; in its
 * turn it takes the list from readAll, edits a copy and passes both to writeAll. Listings and text
 * reads wait in the same queue through readInTurn. Files and index are kept in step by order: a
 * new file exists before the index names it, and an old one is deleted only after the index has
 * stopped naming it. Index parsing, encoding and media copies run through runInBackground, so
 * lambdas passed there carry copies of what they need.
 */
#include "services/template_library_store.h"

#include "core/atomic_file.h"
#include "core/background.h"
#include "core/clock.h"
#include "core/failures.h"
#include "core/pending_writes.h"
#include "services/data_root.h"
#include "utils/local_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Joins the time in milliseconds, written in base 36, with a random number below 0xFFFFFF padded
// to six hex digits: a random 255 gives the tail "0000ff". The tail keeps apart ids made within
// the same millisecond. Only digits and lower-case letters occur, so an id can go into a file name
// as it is.
QString newId()
{
    const quint32 random = QRandomGenerator::global()->bounded(0xFFFFFF);
    return QString::number(Clock::instance().nowMs(), 36) + QStringLiteral("%1").arg(random, 6, 16, QLatin1Char('0'));
}

// Turns a display name into a file name stem. Each reserved character becomes its own underscore
// while a run of blanks becomes a single one, so " a/b  c " gives "a_b_c" and "a: b" gives "a__b".
// A blank name gives an empty stem, for which callers put in a fallback.
QString sanitize(const QString& name)
{
    static const QRegularExpression reserved(QStringLiteral("[\\\\/:*?\"<>|]"));
    // Unicode blanks too (U+3000, U+00A0): without the option \s is ASCII only.
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return name.trimmed().replace(reserved, QStringLiteral("_")).replace(blanks, QStringLiteral("_"));
}

// Image kinds form one family and text kinds another; a kind outside both matches only itself. In
// moveKind, which has already returned for equal kinds, this leaves only moves from one image kind
// to another or from one text kind to another.
bool sameMediaFamily(TemplateKind a, TemplateKind b)
{
    // Once either side is an image the answer is settled here, so a mixed pair such as image and
    // text gives false without reaching the later checks.
    if (TemplateKindX::isImage(a) || TemplateKindX::isImage(b)) {
        return TemplateKindX::isImage(a) && TemplateKindX::isImage(b);
    }
    if (TemplateKindX::isText(a) || TemplateKindX::isText(b)) {
        return TemplateKindX::isText(a) && TemplateKindX::isText(b);
    }
    return a == b;
}

// When damaged is set the items are empty, because parseIndex gives up the whole list rather than
// part of it.
struct Parsed {
    QList<TemplateItem> items;
    bool damaged = false;
};

// Reads "index.json": absent is an empty library; not JSON, not a list or an element with a
// non-number time is a damaged one. One that is there but cannot be read throws: it may hold
// every entry, and a change that took it for damaged would write the library over with its own.
Parsed parseIndex(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        return {};
    }
    // Stays outside the try block: the catch-all below would otherwise turn a failed read into a
    // damaged index.
    const QByteArray bytes = AtomicFile::read(path);
    try {
        const std::optional<Json> value = json::parse(bytes);
        if (!value || !value->is_array()) {
            return {{}, true};
        }
        Parsed parsed;
        for (const Json& element : *value) {
            if (element.is_object()) {
                parsed.items.append(TemplateItem::fromJson(element));
            }
        }
        return parsed;
    } catch (...) {
        return {{}, true};
    }
}

// Gives the position of the first entry with that id. The position also holds in an unchanged copy
// of the list, which is how the changes below use it.
std::optional<qsizetype> findIndex(const QList<TemplateItem>& items, const QString& id)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].id == id) {
            return i;
        }
    }
    return std::nullopt;
}

// Takes the path by value because the coroutine may still be suspended after the caller's own
// string is gone. A path that is missing or is not a regular file gives an empty string rather
// than an error.
QCoro::Task<QString> readText(QString path)
{
    const auto read = [path] {
        if (!QFileInfo(path).isFile()) {
            return QString();
        }
        return QString::fromUtf8(AtomicFile::read(path)).trimmed();
    };
    co_return co_await runInBackground(read);
}

// Gives native separators, so a path made here can differ in spelling from an equal one written
// with forward slashes; moveKind evens that out before it compares.
QString fileIn(const QString& dir, const QString& name) { return QDir::toNativeSeparators(QDir(dir).filePath(name)); }

}  // namespace

TemplateLibraryStore& TemplateLibraryStore::instance()
{
    static TemplateLibraryStore store;
    return store;
}

QString TemplateLibraryStore::rootDir() const { return DataRoot::libraryDir(); }

// Besides locating the index, this path is the key under which reads and changes queue. Both must
// use the same one, or they would no longer wait for each other.
QString TemplateLibraryStore::indexPath() const { return fileIn(rootDir(), QStringLiteral("index.json")); }

// The gender counts for voices only: with one the folder is "voices/" plus its id, without one it
// is "voices" itself. Every other kind uses its own id as the folder name.
QString TemplateLibraryStore::kindDir(TemplateKind kind, std::optional<VoiceGender> gender) const
{
    QString relative = TemplateKindX::id(kind);
    if (kind == TemplateKind::voice) {
        relative = gender ? QStringLiteral("voices/") + VoiceGenderX::id(*gender) : QStringLiteral("voices");
    }
    return DataRoot::ensure(QDir(rootDir()).filePath(relative));
}

// Takes no turn of its own. It is called from inside a change that already has one, and queueing
// again there would make the change wait for itself. An index that cannot be read throws through
// here, which ends the change before it writes.
QCoro::Task<TemplateLibraryStore::Index> TemplateLibraryStore::readAll() const
{
    const QString path = indexPath();
    const auto parse = [path] { return parseIndex(path); };
    Parsed parsed = co_await runInBackground(parse);
    co_return Index{std::move(parsed.items), parsed.damaged};
}

template <typename T> QCoro::Task<T> TemplateLibraryStore::readInTurn(std::function<QCoro::Task<T>()> read) const
{
    // After the changes started before it, so it reads what they wrote.
    co_return co_await PendingWrites::instance().readFileInTurn(indexPath(), std::move(read));
}

template <typename T> QCoro::Task<T> TemplateLibraryStore::changeIndex(std::function<QCoro::Task<T>()> change) const
{
    // From reading the index to writing it, one change at a time in the order they were
    // started: a change that read the index before another wrote it would drop that one.
    co_return co_await PendingWrites::instance().inOrder(indexPath(), std::move(change));
}

// Needs the Index that the same change got from readAll, since its damaged flag decides whether
// the file on disk is set aside. The items replace the index whole: after a damaged read, which
// yields no entries, an import writes a list of just the new one.
QCoro::Task<> TemplateLibraryStore::writeAll(const Index& read, const QList<TemplateItem>& items) const
{
    const QString path = indexPath();
    const bool damaged = read.damaged;
    // A large index takes long to encode: that happens in the pool job as well.
    const auto write = [path, damaged, items] {
        Json array = Json::array();
        for (const TemplateItem& item : items) {
            array.push_back(item.toJson());
        }
        // Encoding is finished before anything on disk is touched, so a failure here leaves the
        // old index in place.
        const QByteArray bytes = json::dumpPretty(array);
        // Changes of the index take turns, so the damaged file read is still there.
        if (damaged && parseIndex(path).damaged) {
            AtomicFile::moveAside(path, QStringLiteral(".damaged-"));
        }
        AtomicFile::write(path, bytes);
    };
    co_await runInBackground(write);
}

// Filtering happens in the library's turn, while sorting works on the returned list and needs no
// turn.
QCoro::Task<QList<TemplateItem>> TemplateLibraryStore::list(TemplateKind kind, std::optional<VoiceGender> gender)
{
    std::function<QCoro::Task<QList<TemplateItem>>()> read = [this, kind, gender] { return readKind(kind, gender); };
    QList<TemplateItem> items = co_await readInTurn(std::move(read));
    // A pinnedAt of 0 means not pinned. An entry pinned at 50 and created at 100 comes before an
    // unpinned one created at 900; the creation time only decides between two unpinned entries.
    // The comparisons must stay strict, as std::sort requires, and entries with equal times come
    // in no fixed order.
    std::sort(items.begin(), items.end(), [](const TemplateItem& a, const TemplateItem& b) {
        const bool pinnedA = a.pinnedAt > 0;
        const bool pinnedB = b.pinnedAt > 0;
        if (pinnedA != pinnedB) {
            return pinnedA;
        }
        return pinnedA ? a.pinnedAt > b.pinnedAt : a.createdAt > b.createdAt;
    });
    co_return items;
}

// Does the parsing and the file check for each entry in one background job. Only this path absorbs
// a failed read of the index; changes go through readAll, where the same failure stops them.
QCoro::Task<QList<TemplateItem>> TemplateLibraryStore::readKind(TemplateKind kind,
                                                                std::optional<VoiceGender> gender) const
{
    const QString path = indexPath();
    const auto readKind = [path, kind, gender] {
        QList<TemplateItem> kept;
        Parsed parsed;
        try {
            parsed = parseIndex(path);
        } catch (const FileSystemFailure&) {
            return kept;  // a listing of an index that cannot be read now shows nothing, as a damaged one
        }
        for (TemplateItem& item : parsed.items) {
            if (item.kind != kind) {
                continue;
            }
            // Without a gender every voice passes. With one, a voice that has no gender stored is
            // left out as well.
            if (kind == TemplateKind::voice && gender && item.gender != gender) {
                continue;
            }
            // An entry whose file is gone is only hidden: it stays in the index and shows again if
            // the file comes back.
            if (QFileInfo(item.filePath).isFile()) {
                kept.append(std::move(item));
            }
        }
        return kept;
    };
    co_return co_await runInBackground(readKind);
}

// Checks its arguments before touching the disk, copies the source under a new name, then adds the
// entry in the index's turn. The source file itself is left where it is.
QCoro::Task<TemplateItem> TemplateLibraryStore::importFile(TemplateKind kind, QString path, QString name,
                                                           std::optional<VoiceGender> gender)
{
    if (TemplateKindX::isText(kind)) {
        throw ArgumentError(TemplateKindX::itemLabel(kind) + QStringLiteral(" 请使用 saveTextItem"));
    }
    if (!QFileInfo(path).isFile()) {
        throw StateError(QStringLiteral("文件不存在：") + path);
    }
    if (kind == TemplateKind::voice && !gender) {
        throw ArgumentError(QStringLiteral("语音库必须指定男女声"));
    }
    QString ext = LocalFiles::extensionOf(path);
    if (ext.isEmpty()) {
        ext = TemplateKindX::defaultExtension(kind);
    }
    const QString id = newId();
    const QString dir = kindDir(kind, gender);
    QString stem = sanitize(name);
    if (stem.isEmpty()) {
        stem = TemplateKindX::itemLabel(kind);
    }
    // The id in the file name keeps entries with the same display name apart: two imports called
    // "a b" both start with "a_b-" but end differently.
    const QString target = fileIn(dir, stem + QLatin1Char('-') + id + ext);
    // The copy belongs to the index write that will name it: the program's end waits for both.
    const PendingWrites::UnderWay underWay;
    // The copy runs before the index's turn is taken, so a large file does not hold up other reads
    // and changes.
    const auto copy = [path, target] { LocalFiles::copy(path, target, true); };
    co_await runInBackground(copy);

    std::function<QCoro::Task<TemplateItem>()> change = [this, kind, target, id, name,
                                                         gender]() -> QCoro::Task<TemplateItem> {
        const QString trimmed = name.trimmed();
        // The entry keeps the trimmed name as typed, not the sanitized stem. A gender passed for
        // anything but a voice is dropped.
        TemplateItem item{
            .id = id,
            .kind = kind,
            .name = trimmed.isEmpty() ? TemplateKindX::itemLabel(kind) : trimmed,
            .filePath = target,
            .createdAt = Clock::instance().nowMs(),
            .gender = kind == TemplateKind::voice ? gender : std::nullopt,
            .pinnedAt = 0,
        };
        // The index is read only now, in the turn, so the list includes entries added while the
        // copy was running.
        const Index index = co_await readAll();
        QList<TemplateItem> items = index.items;
        items.append(item);
        co_await writeAll(index, items);
        co_return item;
    };
    // Names the copy to be removed if the index change fails, so that no file stays behind without
    // an entry.
    const QStringList made{target};
    co_return co_await LocalFiles::removedOnFailure(made, changeIndex(std::move(change)));
}

// Stores the trimmed text and refuses a blank one before any file is made. Unlike importFile, it
// writes its file within the index's turn, which is what lets a queued text read see it whole.
QCoro::Task<TemplateItem> TemplateLibraryStore::saveTextItem(TemplateKind kind, QString content, QString name)
{
    if (!TemplateKindX::isText(kind)) {
        throw ArgumentError(QStringLiteral("仅支持文本类型"));
    }
    const QString text = content.trimmed();
    if (text.isEmpty()) {
        throw ArgumentError(TemplateKindX::itemLabel(kind) + QStringLiteral("内容不能为空"));
    }
    const QString id = newId();
    const QString dir = kindDir(kind);
    QString stem = sanitize(name);
    if (stem.isEmpty()) {
        stem = TemplateKindX::id(kind);
    }
    const QString file = fileIn(dir, stem + QLatin1Char('-') + id + QStringLiteral(".txt"));
    std::function<QCoro::Task<TemplateItem>()> change = [this, kind, text, id, file,
                                                         name]() -> QCoro::Task<TemplateItem> {
        // Reading the index first means that an unreadable one fails the change before the text
        // file is written.
        const Index index = co_await readAll();
        co_await AtomicFile::writeAsync(file, text.toUtf8());

        const QString trimmed = name.trimmed();
        TemplateItem item{
            .id = id,
            .kind = kind,
            .name = trimmed.isEmpty() ? TemplateKindX::itemLabel(kind) : trimmed,
            .filePath = file,
            .createdAt = Clock::instance().nowMs(),
            .gender = std::nullopt,
            .pinnedAt = 0,
        };
        QList<TemplateItem> items = index.items;
        items.append(item);
        co_await writeAll(index, items);
        co_return item;
    };
    // A text file whose entry could not be written goes again.
    const QStringList made{file};
    co_return co_await LocalFiles::removedOnFailure(made, changeIndex(std::move(change)));
}

QCoro::Task<TemplateItem> TemplateLibraryStore::savePrompt(QString content, QString name)
{
    co_return co_await saveTextItem(TemplateKind::prompt, std::move(content), std::move(name));
}

// The path comes from the item as given, not from the index. An item fetched before moveKind still
// names the old file, and once that is deleted the result is empty text.
QCoro::Task<QString> TemplateLibraryStore::readTextContent(TemplateItem item)
{
    // Text entries are written in the index's turn, so they are read in it too.
    std::function<QCoro::Task<QString>()> read = [path = item.filePath] { return readText(path); };
    co_return co_await readInTurn(std::move(read));
}

// Replaces only the text file: the index is read to find the entry but not written, so name, times
// and pin stay. The id is looked up before the text is checked, so an unknown id gives none even
// when the content is blank.
QCoro::Task<std::optional<TemplateItem>> TemplateLibraryStore::updateTextContent(QString id, QString content)
{
    std::function<QCoro::Task<std::optional<TemplateItem>>()> change =
        [this, id, content]() -> QCoro::Task<std::optional<TemplateItem>> {
        const Index index = co_await readAll();
        // The kind is checked along with the id, so that text is never written over an image,
        // voice or video file.
        const auto found = std::find_if(index.items.cbegin(), index.items.cend(), [&id](const TemplateItem& item) {
            return item.id == id && TemplateKindX::isText(item.kind);
        });
        if (found == index.items.cend()) {
            co_return std::nullopt;
        }
        const QString text = content.trimmed();
        if (text.isEmpty()) {
            throw ArgumentError(QStringLiteral("内容不能为空"));
        }
        const TemplateItem item = *found;
        co_await AtomicFile::writeAsync(item.filePath, text.toUtf8());
        co_return item;
    };
    co_return co_await changeIndex(std::move(change));
}

// Changes the display name only; the file keeps the name it was created with until moveKind builds
// a new one.
QCoro::Task<std::optional<TemplateItem>> TemplateLibraryStore::rename(QString id, QString name)
{
    std::function<QCoro::Task<std::optional<TemplateItem>>()> change =
        [this, id, name]() -> QCoro::Task<std::optional<TemplateItem>> {
        const Index index = co_await readAll();
        const auto at = findIndex(index.items, id);
        if (!at) {
            co_return std::nullopt;
        }
        QList<TemplateItem> items = index.items;
        const QString trimmed = name.trimmed();
        // A blank name leaves the old one standing, and the entry is still returned as found.
        if (!trimmed.isEmpty()) {
            items[*at].name = trimmed;
        }
        co_await writeAll(index, items);
        co_return items[*at];
    };
    co_return co_await changeIndex(std::move(change));
}

QCoro::Task<bool> TemplateLibraryStore::remove(QString id)
{
    std::function<QCoro::Task<bool>()> change = [this, id]() -> QCoro::Task<bool> {
        const Index index = co_await readAll();
        const auto at = findIndex(index.items, id);
        if (!at) {
            co_return false;
        }
        QList<TemplateItem> items = index.items;
        const QString file = items.takeAt(*at).filePath;
        // The index is written before the file is deleted. If the write fails, the exception skips
        // the deletion and the entry still has its file; in the other order it would name a
        // missing one.
        co_await writeAll(index, items);
        if (!file.isEmpty()) {
            // Off the UI thread: a file held elsewhere is tried again for a while.
            const auto removeFile = [file] { LocalFiles::removeQuietly({file}); };
            co_await runInBackground(removeFile);
        }
        co_return true;
    };
    co_return co_await changeIndex(std::move(change));
}

QCoro::Task<std::optional<TemplateItem>> TemplateLibraryStore::setPinned(QString id, bool pinned)
{
    std::function<QCoro::Task<std::optional<TemplateItem>>()> change =
        [this, id, pinned]() -> QCoro::Task<std::optional<TemplateItem>> {
        const Index index = co_await readAll();
        const auto at = findIndex(index.items, id);
        if (!at) {
            co_return std::nullopt;
        }
        QList<TemplateItem> items = index.items;
        // Pinning an entry that is already pinned gives it a new time and so moves it to the top
        // of the list.
        items[*at].pinnedAt = pinned ? Clock::instance().nowMs() : 0;
        co_await writeAll(index, items);
        co_return items[*at];
    };
    co_return co_await changeIndex(std::move(change));
}

// Moves by copying: the file is copied to the new folder, the index is switched to the copy, and
// then the old file is deleted. An unknown id throws here, whereas rename and setPinned return
// none.
QCoro::Task<TemplateItem> TemplateLibraryStore::moveKind(QString id, TemplateKind target)
{
    std::function<QCoro::Task<TemplateItem>()> change = [this, id, target]() -> QCoro::Task<TemplateItem> {
        const Index index = co_await readAll();
        const auto at = findIndex(index.items, id);
        if (!at) {
            throw StateError(QStringLiteral("条目不存在"));
        }
        const TemplateItem item = index.items[*at];
        // Nothing is copied or written when the entry already has that kind.
        if (item.kind == target) {
            co_return item;
        }
        // Gives moves out of the image kinds their own message; the family check below covers the
        // other mixed pairs, such as text to image.
        if (TemplateKindX::isImage(item.kind) && !TemplateKindX::isImage(target)) {
            throw ArgumentError(QStringLiteral("图片只能移到图片分类"));
        }
        if (!sameMediaFamily(item.kind, target)) {
            throw ArgumentError(QStringLiteral("不能跨类型移动分类"));
        }
        if (!QFileInfo(item.filePath).isFile()) {
            throw StateError(QStringLiteral("文件不存在：") + item.filePath);
        }
        QString ext = LocalFiles::extensionOf(item.filePath);
        if (ext.isEmpty()) {
            ext = TemplateKindX::isText(target)        ? QStringLiteral(".txt")
                  : target == TemplateKind::voice      ? QStringLiteral(".mp3")
                  : target == TemplateKind::assetVideo ? QStringLiteral(".mp4")
                                                       : QStringLiteral(".png");
        }
        const QString dir = kindDir(target, item.gender);
        QString stem = sanitize(item.name);
        if (stem.isEmpty()) {
            stem = TemplateKindX::itemLabel(target);
        }
        // Built from the current name, so a rename made earlier reaches the file name here. The id
        // stays the same.
        QString newPath = fileIn(dir, stem + QLatin1Char('-') + item.id + ext);
        // If both paths were the same, the file would be copied onto itself and then deleted as
        // the old one. A different name avoids that: "x-1.png" becomes "x-1-moved.png". Separators
        // and dot segments are evened out first, since the stored path may be spelled differently.
        if (QDir::cleanPath(QDir::fromNativeSeparators(newPath)) ==
            QDir::cleanPath(QDir::fromNativeSeparators(item.filePath))) {
            newPath = fileIn(dir, stem + QLatin1Char('-') + item.id + QStringLiteral("-moved") + ext);
        }
        // Starts from a copy of the entry so that id, name, creation time and pin carry over.
        TemplateItem moved = item;
        moved.kind = target;
        moved.filePath = newPath;
        if (target != TemplateKind::voice) {
            moved.gender = std::nullopt;
        }
        QList<TemplateItem> items = index.items;
        items[*at] = moved;
        // The old file goes only once the index names the copy: a copy or an index write that
        // fails leaves the entry and its file as they were, and the copy is removed.
        const QString oldPath = item.filePath;
        const auto copy = [oldPath, newPath] { LocalFiles::copy(oldPath, newPath, true); };
        // Copy and index write form one task, so removedOnFailure covers a failure in either. The
        // lambda has to stay a named local: its coroutine reads the captures from the lambda
        // object, which must outlive the task.
        const auto copyAndList = [this, copy, index, items]() -> QCoro::Task<> {
            co_await runInBackground(copy);
            co_await writeAll(index, items);
        };
        const QStringList made{newPath};
        co_await LocalFiles::removedOnFailure(made, copyAndList());
        // Reached only when the copy and the index write have both succeeded, since a failure
        // above leaves the function by exception.
        const auto removeOld = [oldPath] { LocalFiles::removeQuietly({oldPath}); };
        co_await runInBackground(removeOld);
        co_return moved;
    };
    co_return co_await changeIndex(std::move(change));
}
