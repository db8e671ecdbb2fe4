/*
 * Tests the task history store against real files in a temporary data root, with a fake clock that
 * makes time stamps predictable. init() gives each test a new root and clock, while one store
 * object serves them all. Early tests cover folders, keys, ids, saving, pinning, listing and
 * duplicating. The later ones hold a save or a listing inside a file read, start a second
 * operation, release the first and check the outcome; they rely on QCoro tasks running from the
 * call on, not from the await.
 */
#include "core/atomic_file.h"
#include "core/failures.h"
#include "core/json_util.h"
#include "core/pending_writes.h"
#include "services/data_root.h"
#include "services/task_history_store.h"
#include "services/ugc_history_store.h"
#include "widgets/module_screen/module_draft.h"
#include "support/background_work.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/held_file.h"
#include "support/held_pool.h"
#include "support/read_only_folder.h"
#include "support/temp_data_root.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "support/test_files.h"

#include <limits>
#include <memory>

using testing::await;
using testing::readFile;
using testing::writeFile;

namespace {

// Reads of task files that fail before they start, as a disk error or another program's hold
// makes them fail.
int g_unreadableTaskReads = 0;

// The times of 10 lie far before the fake clock, so a time stamped by the store is easy to tell
// from the record's own. The default title is blank, which makes a save fill one in.
TaskHistoryItem txt2img(const QString& id, Json payload = Json::object(), QString title = {})
{
    return TaskHistoryItem(id, TaskModule::txt2img, 10, 10, std::move(title), std::nullopt, std::nullopt, 0,
                           std::move(payload));
}

QStringList ids(const QList<TaskHistoryItem>& records)
{
    QStringList list;
    for (const auto& record : records) {
        list.append(record.id());
    }
    return list;
}

}  // namespace

class TestRecordsStores : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TempDataRoot> m_root;
    std::unique_ptr<testing::FakeClock> m_clock;
    // Shared by the tests although the data root under it is replaced each time, so the store has
    // to find its folder anew.
    TaskHistoryStore m_store;
    const std::optional<QString> m_email = QStringLiteral("ann@example.com");

    // The path is spelled out instead of asked of the store, so a change in the folder layout
    // makes these tests fail.
    QString userDir() const { return m_root->path("Documents/Corvanta/history/ann@example.com"); }
    QString taskFile(const QString& id) const { return QDir(userDir()).filePath(id + ".json"); }

    // The prompt of task `id` as `read` gives it (a duplicate of `listed` gives its copy's).
    QCoro::Task<QString> promptAsRead(QString read, QString id, TaskHistoryItem listed)
    {
        // The fallback texts "(none)" and "(no record)" keep a missing prompt and a missing record
        // apart in a failure message. The enclosing coroutine takes its arguments by value, since
        // references could dangle once it suspends.
        const auto prompt = [](const TaskHistoryItem& record) {
            return json::optionalText(record.payload(), "prompt").value_or(QStringLiteral("(none)"));
        };
        if (read == u"find") {
            const TaskHistoryStore::Found found = co_await m_store.find(id, m_email);
            co_return found.record ? prompt(*found.record) : QStringLiteral("(no record)");
        }
        if (read == u"load") {
            const std::optional<TaskHistoryItem> record = co_await m_store.load(id, m_email);
            co_return record ? prompt(*record) : QStringLiteral("(no record)");
        }
        if (read == u"duplicate") {
            co_return prompt(co_await m_store.duplicate(listed, m_email));
        }
        // The listing is filtered by id and joined, so a task listed twice shows as "newer,newer"
        // and one not listed as an empty text.
        const QList<TaskHistoryItem> records = co_await m_store.list(m_email);
        QStringList prompts;
        for (const TaskHistoryItem& record : records) {
            if (record.id() == id) {
                prompts.append(prompt(record));
            }
        }
        co_return prompts.join(u',');
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Installed once for the whole run. It throws before the file is opened and takes one from
        // the counter per failed read; writes and files without the .json ending are left alone.
        AtomicFile::overrideAccessForTesting([](AtomicFile::Access access, const QString& path) {
            if (access == AtomicFile::Access::read && path.endsWith(QStringLiteral(".json")) &&
                g_unreadableTaskReads > 0) {
                --g_unreadableTaskReads;
                throw FileSystemFailure(QStringLiteral("Cannot open file"), path, QStringLiteral("I/O error"));
            }
        });
    }
    void init()
    {
        // QtTest calls this before each test function and each data row, so no row sees the files
        // of another.
        m_root = std::make_unique<testing::TempDataRoot>();
        m_clock = std::make_unique<testing::FakeClock>(1'700'000'000'000);
    }
    void cleanup()
    {
        // Torn down in the reverse order of init(). QtTest runs this after a failed test as well.
        m_clock.reset();
        m_root.reset();
    }

    void dataRootFromEnvironment()
    {
        QCOMPARE(DataRoot::root(), QDir::toNativeSeparators(m_root->dataRoot()));
        QVERIFY(QFileInfo(m_root->dataRoot()).isDir());
        QCOMPARE(DataRoot::videosDir(), QDir::toNativeSeparators(m_root->path("Documents/Corvanta/videos")));
        // Asking for the folder's path has also created the folder.
        QVERIFY(QFileInfo(m_root->path("Documents/Corvanta/videos")).isDir());

        const QTemporaryDir other;
        qputenv("USERPROFILE", other.path().toUtf8());
        // USERPROFILE takes precedence while it is set. Without it the root falls back to HOME,
        // and without either to the system's temporary folder, as the next steps show.
        QCOMPARE(DataRoot::historyDir(), QDir::toNativeSeparators(other.path() + "/Documents/Corvanta/history"));
        qunsetenv("USERPROFILE");
        QCOMPARE(DataRoot::root(), QDir::toNativeSeparators(m_root->dataRoot()));
        qunsetenv("HOME");
        QCOMPARE(DataRoot::root(), QDir::toNativeSeparators(QDir::tempPath() + "/Documents/Corvanta"));
        // TempDataRoot's destructor restores both variables.
    }

    void dataRootThatCannotBeCreated()
    {
        // A plain file takes the place of the root folder, so no subfolder can be made under it.
        writeFile(m_root->path("Documents/Corvanta"), "a file, not a folder");
        QVERIFY_THROWS_EXCEPTION(FileSystemFailure, DataRoot::imagesDir());
        // The same failure has to travel out of the store's coroutine and through await(), not
        // just out of a direct call.
        QVERIFY_THROWS_EXCEPTION(FileSystemFailure, await(m_store.list(m_email)));
    }

    void timeStamp()
    {
        const QString stamp = DataRoot::timeStamp();
        // The digits come from the fake clock; the part after the hyphen varies, so only its form
        // is checked.
        QVERIFY2(QRegularExpression("^1700000000000-[0-9a-f]{1,4}$").match(stamp).hasMatch(), qPrintable(stamp));
    }

    void userKeys_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("none");
        QTest::addColumn<QString>("key");
        // The empty email of this row is not used: the flag makes the test pass std::nullopt
        // instead.
        QTest::newRow("none") << "" << true << "local";
        QTest::newRow("blanks") << "   " << false << "local";
        QTest::newRow("trimmed") << "  a.b+c_d-e@x.io " << false << "a.b+c_d-e@x.io";
        // Characters outside the permitted set, blanks included, collapse into one underscore per
        // run: the name with its two blanks gives "_", the "@" stays, and the two characters
        // before ".cn" give the second "_".
        QTest::newRow("runs become one") << "张 三 @例子.cn" << false << "_@_.cn";
        QTest::newRow("inner blanks") << "a  b@c" << false << "a_b@c";
        // The slashes turn into underscores while the points stay, so the key is one folder name
        // and climbs nowhere.
        QTest::newRow("slash") << "../../evil" << false << ".._.._evil";
        // A key of points alone would name the parent folder, so here the points are replaced one
        // by one.
        QTest::newRow("points only") << ".." << false << "__";
        QTest::newRow("only others") << "中文" << false << "_";
    }
    void userKeys()
    {
        QFETCH(QString, email);
        QFETCH(bool, none);
        QFETCH(QString, key);
        QCOMPARE(TaskHistoryStore::userKey(none ? std::nullopt : std::optional(email)), key);
    }

    void newIds_data()
    {
        // The enum travels as an int, which QtTest can store in a column without registering the
        // type.
        QTest::addColumn<int>("module");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("ugc") << int(TaskModule::ugc) << "ugc-";
        QTest::newRow("seedance") << int(TaskModule::img2videoSeedance) << "img2video-seedance-";
        QTest::newRow("merge") << int(TaskModule::videoMerge) << "merge-";
    }
    void newIds()
    {
        QFETCH(int, module);
        QFETCH(QString, prefix);
        const QString id = TaskHistoryStore::newId(TaskModule(module));
        // An id is the prefix, the fake clock's milliseconds and six hexadecimal digits. The
        // prefix need not match the enum's name: videoMerge gives "merge-".
        QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(prefix) + "1700000000000-[0-9a-f]{6}$")
                     .match(id)
                     .hasMatch(),
                 qPrintable(id));
        QCOMPARE(UgcHistoryStore().newId().left(4), QStringLiteral("ugc-"));
    }

    void saveWritesTheFile()
    {
        Json payload = Json::object();
        payload["prompt"] = "猫";
        m_clock->advance(5);
        const TaskHistoryItem saved = await(m_store.save(txt2img("txt2img-1-000001", payload, "  "), m_email));
        // The blank title was replaced by the module's display title, and updatedAt is the clock's
        // start plus the 5 ms advanced above, not the record's 10.
        QCOMPARE(saved.title(), QStringLiteral("文生图任务"));
        QCOMPARE(saved.updatedAt(), 1'700'000'000'005);
        QCOMPARE(readFile(taskFile("txt2img-1-000001")), saved.encode());
        QVERIFY(readFile(taskFile("txt2img-1-000001")).contains("\"prompt\": \"猫\""));
        // A non-blank title is written as it stands, blanks and all.
        const TaskHistoryItem kept = await(m_store.save(txt2img("txt2img-1-000001", payload, " T "), m_email));
        QCOMPARE(kept.title(), QStringLiteral(" T "));
        const auto loaded = await(m_store.load("txt2img-1-000001", m_email));
        QVERIFY(loaded);
        QCOMPARE(loaded->title(), QStringLiteral(" T "));
        QVERIFY(!await(m_store.load("txt2img-missing", m_email)));
        // Other users do not see it.
        QVERIFY(!await(m_store.load("txt2img-1-000001", std::nullopt)));
        // The user without an email has the key "local"; the folder exists although nothing was
        // saved for that user.
        QVERIFY(QFileInfo(m_root->path("Documents/Corvanta/history/local")).isDir());
    }

    void saveKeepsTheStoredPin()
    {
        await(m_store.save(txt2img("a"), m_email));
        m_clock->advance(100);
        await(m_store.setPinned("a", true, m_email));
        const qint64 pinnedAt = m_clock->nowMs();
        m_clock->advance(100);
        TaskHistoryItem fresh = txt2img("a", Json::object(), "x");
        // A stale pin time in memory must not win: the stored one, 100 ms after the clock's start,
        // is what the save returns and writes.
        fresh.setPinnedAt(5);
        QCOMPARE(await(m_store.save(fresh, m_email)).pinnedAt(), pinnedAt);
        QCOMPARE(await(m_store.load("a", m_email))->pinnedAt(), pinnedAt);
        // Unpinning keeps updatedAt and title as stored.
        const auto before = *await(m_store.load("a", m_email));
        m_clock->advance(100);
        await(m_store.setPinned("a", false, m_email));
        const auto after = *await(m_store.load("a", m_email));
        QCOMPARE(after.pinnedAt(), 0);
        // The clock moved on before the unpinning, so an update time stamped by setPinned() would
        // show here. Pinning is not an edit and must not reorder the list by age.
        QCOMPARE(after.updatedAt(), before.updatedAt());
        QCOMPARE(after.title(), before.title());
        // Without a stored file there is no pin to carry over: the record's own stays.
        TaskHistoryItem pinnedInMemory = txt2img("b");
        pinnedInMemory.setPinnedAt(77);
        QCOMPARE(await(m_store.save(pinnedInMemory, m_email)).pinnedAt(), 77);
    }

    void setPinnedOnMissingIdCreatesOnlyTheFolder()
    {
        await(m_store.setPinned("nothing", true, m_email));
        QVERIFY(QFileInfo(userDir()).isDir());
        // Hidden entries are included, so a leftover temporary file would be noticed as well.
        QVERIFY(QDir(userDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }

    void damagedFileIsMovedAsideNotOverwritten()
    {
        // Well-formed JSON, but createdAt is a text, so the record cannot be read. The prompt
        // stands for user data worth keeping.
        const QByteArray damaged = R"({"id": "t", "createdAt": "yesterday", "prompt": "precious"})";
        writeFile(taskFile("t"), damaged);
        QVERIFY(!await(m_store.load("t", m_email)));
        await(m_store.setPinned("t", true, m_email));
        // Pinning leaves a file it cannot read exactly as it is; the save below is what moves it
        // aside.
        QCOMPARE(readFile(taskFile("t")), damaged);

        await(m_store.save(txt2img("t"), m_email));
        const QStringList names = QDir(userDir()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(names.size(), 2);
        // The folder holds t.json and one other file, in either order; this picks the other.
        const QString aside = names.at(names.at(0) == "t.json" ? 1 : 0);
        // The listing also takes upper-case endings, so the name must not end in .json in any
        // case, or the damaged file would be read as a task again.
        QVERIFY2(!aside.toLower().endsWith(".json"), qPrintable(aside));
        QCOMPARE(readFile(QDir(userDir()).filePath(aside)), damaged);
        QVERIFY(await(m_store.load("t", m_email)));
        QCOMPARE(await(m_store.list(m_email)).size(), 1);
    }

    // A record that cannot be read for a moment is no damaged one: a save that writes only over
    // a stored record fails and leaves it where it is, whole; once it reads again the save lands
    // and keeps its pin.
    void unreadableRecordIsNotMovedAsideBySave()
    {
        // Names the bare boolean argument of saveKeepingOrigin() at both calls.
        const bool onlyOverStored = true;
        await(m_store.save(txt2img("t", Json{{"prompt", "first"}}), m_email));
        await(m_store.setPinned("t", true, m_email));
        const QByteArray stored = readFile(taskFile("t"));

        // The save reads the stored record before it writes; that one read fails.
        g_unreadableTaskReads = 1;
        bool failed = false;
        try {
            await(m_store.saveKeepingOrigin(txt2img("t", Json{{"prompt", "second"}}), m_email, onlyOverStored));
        } catch (const Failure&) {
            failed = true;
        }
        // Cleared in case the save did not read at all, so that the checks below and later tests
        // are not hit by the failure.
        g_unreadableTaskReads = 0;
        QVERIFY2(failed, "a save over a record it could not read reported success");
        // One file, under its own name: nothing was moved aside and no temporary file stayed
        // behind, hidden ones included.
        QCOMPARE(QDir(userDir()).entryList(QDir::Files | QDir::Hidden), QStringList{"t.json"});
        QCOMPARE(readFile(taskFile("t")), stored);

        await(m_store.saveKeepingOrigin(txt2img("t", Json{{"prompt", "second"}}), m_email, onlyOverStored));
        const std::optional<TaskHistoryItem> loaded = await(m_store.load("t", m_email));
        QVERIFY(loaded);
        QCOMPARE(json::textOr(loaded->payload(), "prompt"), QStringLiteral("second"));
        // The new record carried no pin, so this one was taken over from the stored file.
        QVERIFY(loaded->pinnedAt() > 0);
    }

    void listSkipsForeignAndDamagedFiles()
    {
        // Of the entries written here two are listed: the one with an upper-case ending and the
        // one with a byte order mark. Cut-off JSON, another ending, an array at the top, invalid
        // UTF-8, a subfolder's file and a folder named like a record are passed over.
        writeFile(taskFile("bad"), "{\"id\": \"bad\", ");
        writeFile(QDir(userDir()).filePath("notes.txt"), R"({"id": "txt"})");
        writeFile(QDir(userDir()).filePath("UPPER.JSON"), R"({"id": "upper", "module": "tryon"})");
        writeFile(QDir(userDir()).filePath("list.json"), "[1, 2]");
        writeFile(QDir(userDir()).filePath("bom.json"), "\xEF\xBB\xBF{\"id\": \"bom\"}");
        writeFile(QDir(userDir()).filePath("latin1.json"), "{\"id\": \"caf\xE9\"}");
        writeFile(QDir(userDir()).filePath("sub/inner.json"), R"({"id": "inner"})");
        QDir().mkpath(QDir(userDir()).filePath("folder.json"));
        const QStringList listed = ids(await(m_store.list(m_email)));
        // Compared as sets, because the order is not the point here.
        QCOMPARE(QSet<QString>(listed.begin(), listed.end()), (QSet<QString>{"upper", "bom"}));
        // Listing does not move a damaged file aside; it stays in place with its bytes unchanged.
        QCOMPARE(readFile(taskFile("bad")), QByteArray("{\"id\": \"bad\", "));
    }

    void listSortsPinnedFirst()
    {
        const auto put = [this](const char* id, qint64 updatedAt, qint64 pinnedAt) {
            TaskHistoryItem item(id, TaskModule::tryon, 1, updatedAt, "t", std::nullopt, std::nullopt, pinnedAt,
                                 Json::object());
            // Written directly, because save() would replace the update time with the clock's.
            writeFile(taskFile(id), item.encode());
        };
        put("old", 100, 0);
        put("new", 300, 0);
        put("pin-early", 50, 1000);
        put("mid", 200, 0);
        put("pin-late", 10, 2000);
        // Pinned records come first, latest pin first: 2000 before 1000, although "pin-early" has
        // the later update time. The rest follow by update time, 300, 200, 100.
        QCOMPARE(ids(await(m_store.list(m_email))), (QStringList{"pin-late", "pin-early", "new", "mid", "old"}));
    }

    void unsafeIdsNeverLeaveTheFolder()
    {
        // This readable record sits one level above the user's folder, exactly where "../outside"
        // would lead.
        writeFile(m_root->path("Documents/Corvanta/history/outside.json"), txt2img("outside").encode());
        QVERIFY(!await(m_store.load("../outside", m_email)));
        // Removing and pinning under such an id do nothing and report no error, while the save
        // below throws, because its caller would otherwise believe the record was stored.
        await(m_store.remove("../outside", m_email));
        await(m_store.setPinned("../outside", true, m_email));
        QVERIFY(QFileInfo::exists(m_root->path("Documents/Corvanta/history/outside.json")));
        QVERIFY_THROWS_EXCEPTION(ArgumentError, await(m_store.save(txt2img("../../escape"), m_email)));
        QVERIFY(!QFileInfo::exists(m_root->path("Documents/escape.json")));
    }

    void pinWritesBackToTheFileItRead()
    {
        // The id inside a file is not checked like a file name: the pin goes where it was read.
        writeFile(taskFile("abc"), txt2img("../escaped").encode());
        await(m_store.setPinned("abc", true, m_email));
        // A pin written under the id found inside the file would have landed here, one level above
        // the user's folder.
        QVERIFY(!QFileInfo::exists(m_root->path("Documents/Corvanta/history/escaped.json")));
        const std::optional<TaskHistoryItem> pinned = await(m_store.load("abc", m_email));
        QVERIFY(pinned);
        QCOMPARE(pinned->pinnedAt(), m_clock->nowMs());
        QCOMPARE(pinned->id(), QStringLiteral("../escaped"));
    }

    void timeBeyondRangeReadsAsLargest()
    {
        // These numbers exceed the range of a double. The times are clamped to the ends of qint64,
        // and the one under "ratio", an ordinary payload member, must not make the record
        // unreadable either.
        writeFile(taskFile("far"), R"({"id": "far", "module": "txt2img", "createdAt": -1e400, "updatedAt": 1e400,
                                       "pinnedAt": 0, "ratio": 2e999})");
        const std::optional<TaskHistoryItem> record = await(m_store.load("far", m_email));
        QVERIFY(record);
        QCOMPARE(record->updatedAt(), std::numeric_limits<qint64>::max());
        QCOMPARE(record->createdAt(), std::numeric_limits<qint64>::min());
        QCOMPARE(await(m_store.list(m_email)).size(), 1);
    }

    void tooDeepRecordNeverReplacesAGoodFile()
    {
        await(m_store.save(txt2img("deep", Json{{"prompt", "kept"}}), m_email));
        const QByteArray good = readFile(taskFile("deep"));
        Json nested = Json::array();
        // The innermost empty array is one level, so the result is maxNestingDepth + 6 levels
        // deep, too deep to be read back.
        for (int level = 0; level < json::maxNestingDepth + 5; ++level) {
            nested = Json::array({std::move(nested)});
        }
        QVERIFY_THROWS_EXCEPTION(Failure, await(m_store.save(txt2img("deep", Json{{"steps", nested}}), m_email)));
        // The refusal comes before the file is touched, so the earlier record survives whole.
        QCOMPARE(readFile(taskFile("deep")), good);
        // Just within the reader's limit still saves and reads back.
        Json within = Json::array();
        // Here the arrays come to maxNestingDepth - 2 levels, which leaves room for the record
        // around them.
        for (int level = 0; level < json::maxNestingDepth - 3; ++level) {
            within = Json::array({std::move(within)});
        }
        await(m_store.save(txt2img("deep", Json{{"steps", within}}), m_email));
        QVERIFY(await(m_store.load("deep", m_email)));
    }

    void removeDeletesOnlyTheTaskFile()
    {
        const QString image = m_root->path("pic.png");
        writeFile(image, "png");
        Json payload = Json::object();
        // The payload names the picture, but removing the task must not delete media the user may
        // still want.
        payload["localPath"] = json::toStd(image);
        await(m_store.save(txt2img("gone", payload), m_email));
        await(m_store.remove("gone", m_email));
        // Removing an id that has no file is no error.
        await(m_store.remove("never-there", m_email));
        QVERIFY(!QFileInfo::exists(taskFile("gone")));
        QVERIFY(QFileInfo::exists(image));
    }

    void overlappingSavesNeverInterleave()
    {
        Json big = Json::object();
        big["blob"] = std::string(512 * 1024, 'a');
        Json other = Json::object();
        other["blob"] = std::string(256 * 1024, 'b');
        // Both saves start before either is awaited. The lambda captures by reference and is
        // itself a coroutine, so it has to outlive the await; as a local of the test it does.
        auto both = [&]() -> QCoro::Task<> {
            auto first = m_store.save(txt2img("same", big, "A"), m_email);
            auto second = m_store.save(txt2img("same", other, "B"), m_email);
            co_await std::move(first);
            co_await std::move(second);
        };
        for (int round = 0; round < 5; ++round) {
            await(both());
            const auto stored = await(m_store.load("same", m_email));
            QVERIFY(stored);
            QVERIFY(stored->title() == "A" || stored->title() == "B");
            // Title and blob must come from the same save: "A" goes with 512 KiB and "B" with 256
            // KiB. A short write over a long one or a mixture would break the pairing.
            const std::size_t expected = stored->title() == "A" ? 512 * 1024 : 256 * 1024;
            QCOMPARE(stored->payload()["blob"].get<std::string>().size(), expected);
        }
        QCOMPARE(QDir(userDir()).entryList(QDir::Files | QDir::Hidden), QStringList{"same.json"});
    }

    void duplicateCopiesLocalMediaOnce()
    {
        const QString image = m_root->path("src/cat.photo.png");
        const QString video = m_root->path("src/clip.MOV");
        const QString notMedia = m_root->path("src/prompt.png");
        writeFile(image, "PNGDATA");
        writeFile(video, "MOVDATA");
        writeFile(notMedia, "x");
        const char* base = R"({"results": [{"localPath": "", "imageUrl": "https://h/a.png"}], "count": 3})";
        Json payload = Json::parse(base);
        // The first entry is a placeholder, filled with the real clip below. The second names a
        // file that does not exist.
        payload["videoPaths"] = Json::parse(R"(["", "/missing/file.mp4"])");
        payload["flag"] = true;
        payload["nothing"] = nullptr;
        payload["localPath"] = json::toStd(image);
        // The same picture is named twice, at the top and inside results, to show that one copy
        // serves both places.
        payload["results"][0]["localPath"] = json::toStd(image);
        payload["videoPaths"][0] = json::toStd(video);
        // An existing file's path under a key that is not for media: it is text and must not be
        // copied or rewritten.
        payload["prompt"] = json::toStd(notMedia);
        const TaskHistoryItem source(QStringLiteral("txt2img-1-aaaaaa"), TaskModule::txt2img, 1, 2,
                                     QStringLiteral("猫"), QStringLiteral("完成"), QStringLiteral("已生成 1 张"), 99,
                                     payload);

        // The source has not been saved, so the record handed in is what gets copied.
        const TaskHistoryItem copy = await(m_store.duplicate(source, m_email));
        QVERIFY(copy.id() != source.id());
        QVERIFY(copy.id().startsWith("txt2img-"));
        QCOMPARE(copy.title(), QStringLiteral("猫 副本"));
        // The source was pinned at 99; a copy starts out unpinned.
        QCOMPARE(copy.pinnedAt(), 0);
        QCOMPARE(copy.createdAt(), m_clock->nowMs());
        QCOMPARE(copy.statusLine(), source.statusLine());
        QCOMPARE(copy.storedSummary(), source.storedSummary());

        const Json& p = copy.payload();
        const QString copiedImage = json::textForm(p["localPath"]);
        QVERIFY(copiedImage != image);
        QCOMPARE(json::textForm(p["results"][0]["localPath"]), copiedImage);
        // The copy's name is the part before the first point, the time stamp and the last ending,
        // so "cat.photo.png" begins with "cat-".
        QVERIFY2(QRegularExpression("/Documents/Corvanta/images/cat-1700000000000-[0-9a-f]+\\.png$")
                     .match(copiedImage)
                     .hasMatch(),
                 qPrintable(copiedImage));
        QCOMPARE(readFile(copiedImage), QByteArray("PNGDATA"));
        const QString copiedVideo = json::textForm(p["videoPaths"][0]);
        // Clips go to the videos folder, and the ending keeps its upper case.
        QVERIFY2(copiedVideo.contains("/Documents/Corvanta/videos/clip-") && copiedVideo.endsWith(".MOV"),
                 qPrintable(copiedVideo));
        // A path with no file behind it is carried over as it stands instead of failing the
        // duplicate.
        QCOMPARE(json::textForm(p["videoPaths"][1]), QStringLiteral("/missing/file.mp4"));
        QCOMPARE(json::textForm(p["results"][0]["imageUrl"]), QStringLiteral("https://h/a.png"));
        QCOMPARE(json::textForm(p["prompt"]), notMedia);
        QVERIFY(p["count"] == 3 && p["flag"] == true && p["nothing"].is_null());
        // One file for two mentions of the picture.
        QCOMPARE(QDir(m_root->path("Documents/Corvanta/images")).entryList(QDir::Files).size(), 1);
        // The source and its files stay as they were.
        QCOMPARE(readFile(image), QByteArray("PNGDATA"));
        // What duplicate() returned is what it stored.
        QCOMPARE(await(m_store.load(copy.id(), m_email))->encode(), copy.encode());
    }

    void duplicateUgcCopiesNestedPaths()
    {
        const QString frame = m_root->path("frame.jpg");
        const QString dub = m_root->path("dub.mp4");
        writeFile(frame, "J");
        writeFile(dub, "M");
        UgcDraft draft{.id = "ugc-1-bbbbbb", .createdAt = 1, .updatedAt = 1, .title = "片"};
        draft.steps.append(UgcDraftStep{.firstFrameLocalPath = frame});
        // One dubbed clip and one gap, so the test also shows that gaps keep their place in the
        // list.
        draft.setLocale("ja", UgcLocaleVariant{.lang = "ja", .localDubPaths = {dub, std::nullopt}});
        const TaskHistoryItem copy = await(m_store.duplicate(TaskHistoryItem::fromUgc(draft), m_email));
        const auto copied = copy.asUgc();
        QVERIFY(copied);
        // The path changed and leads to a real file, so the copy does not depend on the original's
        // picture.
        QVERIFY(copied->steps[0].firstFrameLocalPath != frame);
        QVERIFY(QFileInfo(*copied->steps[0].firstFrameLocalPath).isFile());
        const auto* variant = copied->locale("ja");
        QVERIFY(variant && variant->localDubPaths.size() == 2);
        QVERIFY(variant->localDubPaths[0] != dub && QFileInfo(*variant->localDubPaths[0]).isFile());
        QVERIFY(!variant->localDubPaths[1]);
    }

    void duplicateTitles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "T"
                               << "T 副本";
        // The first copy's mark has no number; the next one counts on from 2.
        QTest::newRow("first copy") << "T 副本"
                                    << "T 副本 2";
        // Surrounding blanks are dropped before the number is read and raised from 2 to 3.
        QTest::newRow("second copy") << "  T 副本 2 "
                                     << "T 副本 3";
        // Without the blank before it the mark is part of the title, so a new mark is added.
        QTest::newRow("no space") << "T副本"
                                  << "T副本 副本";
        // The number does not fit into 64 bits, so counting starts again at 2 instead of
        // overflowing.
        QTest::newRow("huge number") << "T 副本 99999999999999999999"
                                     << "T 副本 2";
        // Just the mark at the end counts; the earlier "副本 2" belongs to the title.
        QTest::newRow("inner copy") << "T 副本 2 副本"
                                    << "T 副本 2 副本 2";
    }
    void duplicateTitles()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(TaskHistoryStore::duplicateTitle(title), expected);
    }

    // A record that names a local picture and a local clip.
    TaskHistoryItem recordWithMedia() const
    {
        const QString image = m_root->path("src/cat.png");
        const QString video = m_root->path("src/clip.mp4");
        writeFile(image, "PNGDATA");
        writeFile(video, "MP4DATA");
        Json payload = Json::object();
        payload["localPath"] = json::toStd(image);
        payload["videoPaths"] = Json::array({json::toStd(video)});
        return txt2img("txt2img-1-aaaaaa", payload, "猫");
    }
    // This and recordWithMedia() stand among the slots, but QtTest runs just those returning void,
    // so they are not taken for tests. A media folder not yet created adds nothing to the list.
    QStringList mediaFiles() const
    {
        QStringList files;
        for (const QString& folder : {QStringLiteral("images"), QStringLiteral("videos")}) {
            files += QDir(m_root->path("Documents/Corvanta/" + folder)).entryList(QDir::Files);
        }
        return files;
    }

    // A duplicate whose record cannot be written (the history folder refuses new files)
    // fails and leaves no copies in the media folders.
    void failedDuplicateLeavesNoCopies()
    {
        const TaskHistoryItem source = recordWithMedia();
        // Saving first creates the user's folder, which then can be made read-only.
        await(m_store.save(source, m_email));
        const QStringList before = mediaFiles();
        {
            testing::ReadOnlyFolder readOnly(userDir());
            // Where the folder still accepts new files the test fails here, instead of blaming the
            // duplicate for succeeding.
            QVERIFY(readOnly.refuses());
            QVERIFY_THROWS_EXCEPTION(Failure, await(m_store.duplicate(source, m_email)));
        }
        // The media folders stay writable, so the copies could be made; they have to be gone again
        // once the record failed.
        QCOMPARE(mediaFiles(), before);
        QCOMPARE(ids(await(m_store.list(m_email))), QStringList{source.id()});
        QCOMPARE(readFile(m_root->path("src/cat.png")), QByteArray("PNGDATA"));
    }

    // The program's end waits for a duplicate's copies as for its record: with the pool
    // held, the copies are under way before they start.
    void closeWaitWaitsForTheDuplicatesCopies()
    {
        const TaskHistoryItem source = recordWithMedia();
        // Optional, so the task can be started inside the block and awaited after the pool is
        // gone.
        std::optional<QCoro::Task<TaskHistoryItem>> duplicate;
        {
            testing::HeldPool pool;
            QVERIFY(pool.isHeld());
            duplicate = m_store.duplicate(source, m_email);
            // The write is registered at the call, before a pool thread has done any work.
            QVERIFY(PendingWrites::instance().underWay() > 0);
            // The timer fires once waitUntilDone() lets events run, so the wait has truly begun
            // when the pool is let go.
            QTimer::singleShot(0, &PendingWrites::instance(), [&pool] { pool.release(); });
            QVERIFY(PendingWrites::instance().waitUntilDone(10000));
        }
        const QList<TaskHistoryItem> stored = await(m_store.list(m_email));
        // The record and both copies are on disk although the task itself has not been awaited
        // yet.
        QCOMPARE(stored.size(), 1);
        QCOMPARE(readFile(json::textForm(stored[0].payload()["localPath"])), QByteArray("PNGDATA"));
        QCOMPARE(readFile(json::textForm(stored[0].payload()["videoPaths"][0])), QByteArray("MP4DATA"));
        QCOMPARE(await(std::move(*duplicate)).id(), stored[0].id());
    }

    void duplicatesOfDuplicates()
    {
        const TaskHistoryItem source = txt2img("txt2img-src", Json::object(), "T");
        const auto first = await(m_store.duplicate(source, m_email));
        m_clock->advance(1);
        const auto second = await(m_store.duplicate(source, m_email));
        QCOMPARE(first.title(), QStringLiteral("T 副本"));
        // The title follows from the source's title alone; copies that already exist are not
        // looked at, so two copies may share a name.
        QCOMPARE(second.title(), QStringLiteral("T 副本"));
        QCOMPARE(await(m_store.duplicate(first, m_email)).title(), QStringLiteral("T 副本 2"));
        // A blank title duplicates the display title.
        QCOMPARE(await(m_store.duplicate(txt2img("blank"), m_email)).title(), QStringLiteral("文生图任务 副本"));
    }

    void ugcDrafts()
    {
        UgcHistoryStore ugc;
        UgcDraft draft{.id = "ugc-1-cccccc", .createdAt = 1, .updatedAt = 1, .title = "  ", .productName = "  水杯 "};
        m_clock->advance(7);
        const UgcDraft saved = await(ugc.save(draft, m_email));
        // A blank title is filled from the product name, with its blanks trimmed.
        QCOMPARE(saved.title, QStringLiteral("水杯"));
        QCOMPARE(saved.updatedAt, m_clock->nowMs());
        const auto loaded = await(ugc.load("ugc-1-cccccc", m_email));
        QVERIFY(loaded);
        QCOMPARE(loaded->title, QStringLiteral("水杯"));
        QCOMPARE(loaded->updatedAt, saved.updatedAt);
        // Drafts and other tasks share one folder, so the task store reads what the draft store
        // wrote.
        const auto record = await(m_store.load("ugc-1-cccccc", m_email));
        QCOMPARE(record->module(), TaskModule::ugc);
        QVERIFY(!record->storedSummary());

        // A blank title and a blank product name stay blank.
        const UgcDraft blank = await(m_store.saveUgc(UgcDraft{.id = "ugc-2", .title = " "}, m_email));
        QCOMPARE(blank.title, QStringLiteral(" "));
        QCOMPARE(await(m_store.load("ugc-2", m_email))->title(), QStringLiteral(" "));

        // saveUgc keeps a stored pin too.
        await(m_store.setPinned("ugc-2", true, m_email));
        await(m_store.saveUgc(blank, m_email));
        QVERIFY(await(m_store.load("ugc-2", m_email))->isPinned());

        await(m_store.save(txt2img("txt2img-x"), m_email));
        // A stored record of another module is no draft, so the result is empty, as it is for a
        // missing file.
        QVERIFY(!await(m_store.loadUgc("txt2img-x", m_email)));
        QVERIFY(!await(ugc.load("missing", m_email)));
    }

    // An older save held in its read of the stored file while a newer one of the same task
    // starts: the newer one, started last, decides the file, and the stored pin stays.
    void lastSaveStartedDecidesTheFile_data()
    {
        QTest::addColumn<bool>("ugc");
        QTest::addColumn<bool>("keepingOrigin");
        QTest::newRow("task record") << false << false;
        QTest::newRow("screen draft, keeping its origin") << false << true;
        QTest::newRow("ugc draft") << true << false;
    }
    void lastSaveStartedDecidesTheFile()
    {
        QFETCH(bool, ugc);
        QFETCH(bool, keepingOrigin);
        const QString id = ugc ? QStringLiteral("ugc-1-000001") : QStringLiteral("txt2img-1-000001");
        // Starts one save by the row's way and hides its result type behind a plain task. The
        // lambda only returns tasks and is no coroutine, so its captures are used before it
        // returns.
        const auto save = [&](const QString& text) -> QCoro::Task<> {
            if (keepingOrigin) {
                return ModuleDraft::persist(txt2img(id, Json{{"prompt", json::toStd(text)}}), m_email);
            }
            if (ugc) {
                UgcDraft draft;
                draft.id = id;
                draft.productName = text;
                // This inner coroutine captures nothing and takes the task as a parameter, which
                // is kept in the coroutine's frame; a capture would be lost with the temporary
                // lambda.
                return [](QCoro::Task<UgcDraft> t) -> QCoro::Task<> {
                    co_await std::move(t);
                }(m_store.saveUgc(draft, m_email));
            }
            return [](QCoro::Task<TaskHistoryItem> t) -> QCoro::Task<> {
                co_await std::move(t);
            }(m_store.save(txt2img(id, Json{{"prompt", json::toStd(text)}}), m_email));
        };
        const auto text = [&] {
            const std::optional<TaskHistoryItem> record = await(m_store.load(id, m_email));
            if (!record) {
                return QString();
            }
            return ugc ? record->asUgc()->productName : json::optionalText(record->payload(), "prompt").value_or("");
        };
        await(save(QStringLiteral("stored")));
        await(m_store.setPinned(id, true, m_email));
        // The bytes include the pin, and the held read is later given exactly these.
        const QByteArray stored = readFile(taskFile(id));

        testing::HeldFile held(taskFile(id));
        QVERIFY(held.isHeld());
        QCoro::Task<> older = save(QStringLiteral("older"));
        // Waits until the older save is really stuck in its read; otherwise the newer one might
        // start first and the test would prove nothing.
        QTRY_VERIFY(held.readerWaiting());
        held.standAside(stored);
        // Started while the older save is still held. If it did not queue behind that one, it
        // could finish now and be overwritten after the release.
        QCoro::Task<> newer = save(QStringLiteral("newer"));
        // Whatever the newer save does before the older one is let go, it has done.
        testing::settleBackgroundWorkBeside(1);
        held.release(stored);
        await(std::move(older));
        await(std::move(newer));
        testing::settleBackgroundWork();
        QCOMPARE(text(), QStringLiteral("newer"));
        // The drafts saved here carry no pin, so it survives only if both saves took it over from
        // the file.
        QVERIFY(await(m_store.load(id, m_email))->isPinned());
    }

    // A read started while a save of the same task is held in its turn gets what that save
    // wrote, not the file as it stood before.
    void readsSeeTheSavesStartedBeforeThem_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<bool>("firstSave");
        QTest::newRow("find") << "find" << false;
        QTest::newRow("load") << "load" << false;
        QTest::newRow("list") << "list" << false;
        QTest::newRow("list, during the task's first save") << "list" << true;
        QTest::newRow("duplicate of the record as listed") << "duplicate" << false;
    }
    void readsSeeTheSavesStartedBeforeThem()
    {
        QFETCH(QString, read);
        QFETCH(bool, firstSave);
        const QString id = QStringLiteral("txt2img-1-000001");
        // The record as a screen would have it in hand: its prompt stays "older" while the file
        // moves on.
        const TaskHistoryItem listed = await(m_store.save(txt2img(id, Json{{"prompt", "older"}}), m_email));
        const QByteArray stored = readFile(taskFile(id));

        testing::HeldFile held(taskFile(id));
        QVERIFY(held.isHeld());
        QCoro::Task<TaskHistoryItem> save = m_store.save(txt2img(id, Json{{"prompt", "newer"}}), m_email);
        QTRY_VERIFY(held.readerWaiting());
        // Others see the file as it was; for a first save, no file at all.
        held.standAside(stored);
        // With no file in the folder, a listing that goes by file names alone would miss the task,
        // so it has to take account of the save under way.
        if (firstSave) {
            QVERIFY(QFile::remove(taskFile(id)));
        }
        QCoro::Task<QString> reading = promptAsRead(read, id, listed);
        // Whatever the read does before the save is let go, it has done.
        testing::settleBackgroundWorkBeside(1);
        held.release(stored);
        await(std::move(save));
        // For the duplicate this means that the stored record is copied and not the older one
        // passed in.
        QCOMPARE(await(std::move(reading)), QStringLiteral("newer"));
        testing::settleBackgroundWork();
        QCOMPARE(json::optionalText(await(m_store.load(id, m_email))->payload(), "prompt"), QStringLiteral("newer"));
    }

    // A listing reads every file after the saves of it started before the listing: two
    // tasks whose saves are held both list as those saves wrote them.
    void aListingWaitsForTheSavesOfEveryFileItNames()
    {
        const QStringList idsHeld{QStringLiteral("txt2img-1-00000a"), QStringLiteral("txt2img-1-00000b")};
        std::vector<std::unique_ptr<testing::HeldFile>> held;
        std::vector<QCoro::Task<TaskHistoryItem>> saves;
        QList<QByteArray> before;
        for (const QString& id : idsHeld) {
            await(m_store.save(txt2img(id, Json{{"prompt", "older"}}), m_email));
            before.append(readFile(taskFile(id)));
            held.push_back(std::make_unique<testing::HeldFile>(taskFile(id)));
            QVERIFY(held.back()->isHeld());
            saves.push_back(m_store.save(txt2img(id, Json{{"prompt", "newer"}}), m_email));
        }
        // Both saves must be waiting in their reads before the listing starts, or it would have
        // nothing to wait for.
        for (size_t i = 0; i < held.size(); ++i) {
            QTRY_VERIFY(held[i]->readerWaiting());
            // Whoever does not wait for the save finds the file as it was.
            held[i]->standAside(before[int(i)]);
        }
        QCoro::Task<QList<TaskHistoryItem>> listing = m_store.list(m_email);
        testing::settleBackgroundWorkBeside(2);
        for (size_t i = 0; i < held.size(); ++i) {
            // The listing has to wait for two separate saves here; waiting for the first alone
            // would give one "older" prompt.
            held[i]->release(before[int(i)]);
        }
        for (auto& save : saves) {
            await(std::move(save));
        }
        const QList<TaskHistoryItem> listed = await(std::move(listing));
        QCOMPARE(listed.size(), 2);
        for (const TaskHistoryItem& record : listed) {
            QCOMPARE(json::textOr(record.payload(), "prompt"), QStringLiteral("newer"));
        }
    }

    // A listing that meets a file the disk is slow to give keeps no other file waiting: a
    // save of another task started meanwhile lands while that read still waits.
    void aSlowFileOfAListingHoldsUpNoSaveOfAnotherTask()
    {
        const QString slowId = QStringLiteral("txt2img-1-00000c");
        const QString id = QStringLiteral("txt2img-1-00000d");
        await(m_store.save(txt2img(slowId, Json{{"prompt", "slow"}}), m_email));
        await(m_store.save(txt2img(id, Json{{"prompt", "older"}}), m_email));
        const QByteArray slowBytes = readFile(taskFile(slowId));
        // The folder is listed while the file is a plain one; then it turns slow.
        testing::HeldPool pool;
        // With the pool held, the listing's background work queues up and cannot start before the
        // release.
        QVERIFY(pool.isHeld());
        QCoro::Task<QList<TaskHistoryItem>> listing = m_store.list(m_email);
        pool.release();
        // waitForDone() blocks without running this thread's events, which leaves time to swap the
        // file after the folder was read.
        QThreadPool::globalInstance()->waitForDone();
        testing::HeldFile slow(taskFile(slowId));
        QVERIFY(slow.isHeld());
        QTRY_VERIFY(slow.readerWaiting());
        QCoro::Task<TaskHistoryItem> save = m_store.save(txt2img(id, Json{{"prompt", "newer"}}), m_email);
        // The slow read is still held here, so the count can reach 0 only if the save does not
        // wait for it. The limit turns a blocked save into a failed check instead of a hang.
        const bool landed = QTest::qWaitFor([] { return PendingWrites::instance().underWay() == 0; }, 3000);
        // Released before the result is checked, so that a failed check leaves no task waiting for
        // the file.
        slow.release(slowBytes);
        await(std::move(save));
        const QList<TaskHistoryItem> listed = await(std::move(listing));
        QVERIFY2(landed, "the save waited for the listing's read of another file");
        QCOMPARE(listed.size(), 2);
        QCOMPARE(json::textOr(await(m_store.load(id, m_email))->payload(), "prompt"), QStringLiteral("newer"));
    }

    // A patch changes the record as it is stored when its turn comes: a save started before
    // it and held in its read lands first, and the patch changes what that save wrote, the
    // pin and the title as stored. A change that changes nothing writes nothing; a deleted
    // task stays deleted and a damaged file stays as it is.
    void patchChangesTheRecordAsStoredInItsTurn()
    {
        const QString id = QStringLiteral("txt2img-1-000002");
        const auto payload = [](const char* prompt) { return Json{{"prompt", prompt}, {"note", nullptr}}; };
        await(m_store.save(txt2img(id, payload("first"), QStringLiteral("标题")), m_email));
        await(m_store.setPinned(id, true, m_email));
        const qint64 pinnedAt = await(m_store.load(id, m_email))->pinnedAt();
        const QByteArray stored = readFile(taskFile(id));
        // The return value tells patch() whether there is something to write. Held in a variable
        // because the same change is tried later on a removed and on a damaged task.
        std::function<bool(TaskHistoryItem&)> note = [](TaskHistoryItem& record) {
            Json changed = record.payload();
            changed["note"] = "patched";
            record.setPayload(std::move(changed));
            return true;
        };

        testing::HeldFile held(taskFile(id));
        QVERIFY(held.isHeld());
        QCoro::Task<TaskHistoryItem> save =
            m_store.save(txt2img(id, payload("saved"), QStringLiteral("新标题")), m_email);
        QTRY_VERIFY(held.readerWaiting());
        // Queued behind the held save. Had it read the file at once, it would have changed the
        // record with the prompt "first".
        QCoro::Task<bool> patched = m_store.patch(id, note, m_email);
        testing::settleBackgroundWorkBeside(1);
        held.release(stored);
        await(std::move(save));
        m_clock->advance(5);
        QVERIFY(await(std::move(patched)));
        const TaskHistoryItem record = *await(m_store.load(id, m_email));
        // Both changes are there: the prompt from the save and the note from the patch.
        QCOMPARE(json::textOr(record.payload(), "prompt"), QStringLiteral("saved"));
        QCOMPARE(json::textOr(record.payload(), "note"), QStringLiteral("patched"));
        QCOMPARE(record.pinnedAt(), pinnedAt);
        QCOMPARE(record.title(), QStringLiteral("新标题"));
        // A patch that changed something counts as an edit and stamps the update time, unlike
        // setPinned().
        QCOMPARE(record.updatedAt(), m_clock->nowMs());

        const QByteArray patchedBytes = readFile(taskFile(id));
        std::function<bool(TaskHistoryItem&)> nothing = [](TaskHistoryItem&) { return false; };
        // The result false means nothing was written, here because the change itself declined.
        QVERIFY(!await(m_store.patch(id, nothing, m_email)));
        QCOMPARE(readFile(taskFile(id)), patchedBytes);

        await(m_store.remove(id, m_email));
        QVERIFY(!await(m_store.patch(id, note, m_email)));
        // Writing the patched record anyway would have brought the deleted task back.
        QVERIFY(!QFile::exists(taskFile(id)));

        writeFile(taskFile(id), "{damaged");
        QVERIFY(!await(m_store.patch(id, note, m_email)));
        QCOMPARE(readFile(taskFile(id)), QByteArray("{damaged"));
        // Unlike a save, a patch has no new record to put in place, so the damaged file is not
        // moved aside and keeps its name.
        QCOMPARE(QDir(userDir()).entryList(QDir::Files), QStringList({id + QStringLiteral(".json")}));
    }
};

// QCoro tasks and timers need an event loop, which the guiless main provides without a display.
QTEST_GUILESS_MAIN(TestRecordsStores)
#include "test_records_stores.moc"
