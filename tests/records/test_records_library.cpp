/*
 * Exercises the template library store on real files under a temporary data root: an index.json
 * lists the entries, and their files lie in folders by kind. Every test gets a new root and a new
 * fake clock, while the store itself is one instance shared by them all. A typical test awaits a
 * store call, then compares the returned item, the index and the files on disk. The earlier tests
 * cover naming, listing, editing and moving; the later ones make index reads or writes fail, or
 * hold a file or the worker pool, to check that changes are neither lost nor left half done.
 */
#include "core/atomic_file.h"
#include "core/failures.h"
#include "core/json_util.h"
#include "core/pending_writes.h"
#include "services/template_library_store.h"
#include "support/background_work.h"
#include "support/coro_test.h"
#include "support/held_file.h"
#include "support/held_pool.h"
#include "support/fake_clock.h"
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

// Reads of the index that fail before they start, as a disk error or another program's hold
// makes them fail.
int g_unreadableIndexReads = 0;

// Keeps the order of the items, so comparing with an expected list checks the sorting as well as
// the contents.
QStringList names(const QList<TemplateItem>& items)
{
    QStringList list;
    for (const auto& item : items) {
        list.append(item.name);
    }
    return list;
}

}  // namespace

class TestRecordsLibrary : public QObject {
    Q_OBJECT

private:
    // lib(), source() and index() all build on this root, so they can be used only between init()
    // and cleanup().
    std::unique_ptr<testing::TempDataRoot> m_root;
    std::unique_ptr<testing::FakeClock> m_clock;
    // Bound when the test object is constructed, before init() has made a root. The same store
    // then serves every test, so it must not hold on to a folder or entries from an earlier root.
    TemplateLibraryStore& m_store = TemplateLibraryStore::instance();

    QString lib(const QString& relative = {}) const { return m_root->path("Documents/Corvanta/library/" + relative); }
    // Writes the file under src/, outside the library, so that an imported copy can be told from
    // its original. A second call with the same name writes the file again.
    QString source(const QString& name, const QByteArray& bytes = "data")
    {
        const QString path = m_root->path("src/" + name);
        writeFile(path, bytes);
        return path;
    }
    // Reads the file directly, not through the store, and throws if the text is not valid JSON. It
    // therefore shows what is on disk, without the leniency the store applies when it reads.
    Json index() const { return Json::parse(readFile(lib("index.json")).toStdString()); }

private Q_SLOTS:
    void initTestCase()
    {
        // Installed once for the whole run. With the counter at zero it lets every access through,
        // so only a test that raises the counter notices it.
        AtomicFile::overrideAccessForTesting([](AtomicFile::Access access, const QString& path) {
            if (access == AtomicFile::Access::read && path.endsWith(QStringLiteral("index.json")) &&
                g_unreadableIndexReads > 0) {
                // Counted down before the throw, so a count of 1 fails exactly one read and the
                // next one succeeds.
                --g_unreadableIndexReads;
                throw FileSystemFailure(QStringLiteral("Cannot open file"), path, QStringLiteral("I/O error"));
            }
        });
    }
    void init()
    {
        m_root = std::make_unique<testing::TempDataRoot>();
        // The exact index text expected in the first import test contains this start time, so the
        // two have to change together.
        m_clock = std::make_unique<testing::FakeClock>(1'700'000'000'000);
    }
    void cleanup()
    {
        m_clock.reset();
        m_root.reset();
    }

    void emptyLibraryThenFirstImport()
    {
        // Listing has to work with no library on disk, and must not create an index as a side
        // effect.
        for (TemplateKind kind : TemplateKindX::values()) {
            QVERIFY(await(m_store.list(kind)).isEmpty());
        }
        QVERIFY(!QFileInfo::exists(lib("index.json")));
        QCOMPARE(m_store.rootDir(), QDir::toNativeSeparators(QDir::cleanPath(lib())));

        // Only the ends of the name are trimmed; the slash and the double space inside stay in the
        // stored name. In the file name a slash becomes one underscore and a run of spaces becomes
        // one, so " / " gives three and the double space before x gives one: 小___王_x.
        const TemplateItem item = await(m_store.importFile(TemplateKind::model, source("a.png"), " 小 / 王  x "));
        QCOMPARE(item.name, QStringLiteral("小 / 王  x"));
        QVERIFY2(
            QRegularExpression("/library/model/小___王_x-[0-9a-z]+[0-9a-f]{6}\\.png$").match(item.filePath).hasMatch(),
            qPrintable(item.filePath));
        // Takes the part after the last dash, cuts the extension and keeps six characters: the hex
        // tail of the file name has to be the tail of the id as well.
        QVERIFY(item.id.endsWith(item.filePath.section('-', -1).section('.', 0, 0).right(6)));
        QCOMPARE(item.createdAt, m_clock->nowMs());
        QVERIFY(!item.gender);
        QCOMPARE(readFile(item.filePath), QByteArray("data"));
        // An import copies; the user's own file stays where it was.
        QVERIFY(QFileInfo::exists(m_root->path("src/a.png")));
        QCOMPARE(json::dumpPretty(index()), readFile(lib("index.json")));
        // Pins the stored format byte for byte: two-space indent, this field order, no newline at
        // the end, and no gender or pinnedAt key when the entry has none.
        QCOMPARE(readFile(lib("index.json")), QByteArray("[\n  {\n    \"id\": \"") + item.id.toUtf8() +
                                                  "\",\n    \"kind\": \"model\",\n"
                                                  "    \"name\": \"小 / 王  x\",\n    \"filePath\": \"" +
                                                  item.filePath.toUtf8() +
                                                  "\",\n    \"createdAt\": 1700000000000\n  }\n]");
        QCOMPARE(await(m_store.list(TemplateKind::model)).size(), 1);
        QVERIFY(await(m_store.list(TemplateKind::scene)).isEmpty());
    }

    void importRules()
    {
        // A file without an extension gets one that suits its kind: .png for a scene here, .mp4
        // for a video below. The leading dot of ".hidden" does not count as the start of an
        // extension.
        const TemplateItem scene = await(m_store.importFile(TemplateKind::scene, source("noext"), "s"));
        QVERIFY(scene.filePath.endsWith(".png"));
        QVERIFY(scene.filePath.contains("/library/scene/s-"));
        const TemplateItem dotfile = await(m_store.importFile(TemplateKind::assetVideo, source(".hidden"), "v"));
        QVERIFY(dotfile.filePath.endsWith(".mp4"));
        // Voices are filed by gender under "voices", not under a folder named after the kind, and
        // the extension keeps its capitals.
        const TemplateItem voice =
            await(m_store.importFile(TemplateKind::voice, source("take.WAV"), "v", VoiceGender::female));
        QVERIFY(voice.filePath.contains("/library/voices/female/v-"));
        QVERIFY(voice.filePath.endsWith(".WAV"));
        QCOMPARE(voice.gender, std::optional(VoiceGender::female));
        QVERIFY(!QFileInfo::exists(lib("voice")));
        // A name that is blank after trimming falls back to the label of the kind, in the entry
        // and in the file name alike.
        const TemplateItem blank = await(m_store.importFile(TemplateKind::assetImage, source("b.jpg"), "   "));
        QCOMPARE(blank.name, QStringLiteral("素材图"));
        QVERIFY(QFileInfo(blank.filePath).fileName().startsWith("素材图-"));
        // Same source, same name, and the clock has not moved since the previous import. The id
        // and path must still differ, so time alone cannot be what makes them unique.
        const TemplateItem again = await(m_store.importFile(TemplateKind::assetImage, source("b.jpg"), "   "));
        QVERIFY(again.id != blank.id && again.filePath != blank.filePath);
        QCOMPARE(await(m_store.list(TemplateKind::assetImage)).size(), 2);
        // The ideographic space U+3000 and the no-break space U+00A0 count as whitespace too. Side
        // by side they form one run, hence a single underscore between 春 and 景.
        const TemplateItem spaced =
            await(m_store.importFile(TemplateKind::scene, source("c.png"), QStringLiteral("春\u3000\u00A0景 图")));
        QVERIFY2(QFileInfo(spaced.filePath).fileName().startsWith(QStringLiteral("春_景_图-")),
                 qPrintable(spaced.filePath));
    }

    // For the missing file the message column holds only the beginning, as the path is known only
    // once the root exists; the test appends it.
    void importFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("missing");
        QTest::addColumn<bool>("gender");
        QTest::addColumn<QString>("message");
        QTest::newRow("prompt") << int(TemplateKind::prompt) << false << false << "Prompt 请使用 saveTextItem";
        QTest::newRow("note") << int(TemplateKind::note) << false << false << "笔记 请使用 saveTextItem";
        QTest::newRow("missing") << int(TemplateKind::model) << true << false << "文件不存在：";
        QTest::newRow("voice without gender") << int(TemplateKind::voice) << false << false << "语音库必须指定男女声";
    }
    void importFailures()
    {
        QFETCH(int, kind);
        QFETCH(bool, missing);
        QFETCH(bool, gender);
        QFETCH(QString, message);
        // Rows other than the missing one get a file that really exists, so the failure can come
        // only from the kind or the absent gender.
        const QString path = missing ? m_root->path("nope.png") : source("x.mp3");
        try {
            await(m_store.importFile(TemplateKind(kind), path, "n",
                                     gender ? std::optional(VoiceGender::male) : std::nullopt));
            QFAIL("no failure");
        } catch (const Failure& failure) {
            QCOMPARE(failure.message(), missing ? message + path : message);
        }
        // A refused import must fail before it writes, so there is still no index at all.
        QVERIFY(!QFileInfo::exists(lib("index.json")));
    }

    void textItems()
    {
        // The content is trimmed before it is stored, and an empty title becomes the label of the
        // kind. Unlike an import with a blank name, the file name then starts with "note-" and not
        // with that label.
        const TemplateItem note = await(m_store.saveTextItem(TemplateKind::note, "  内容 \n", ""));
        QCOMPARE(note.name, QStringLiteral("笔记"));
        QVERIFY(QFileInfo(note.filePath).fileName().startsWith("note-"));
        QVERIFY(note.filePath.endsWith(".txt"));
        QCOMPARE(readFile(note.filePath), QByteArray("内容"));
        QCOMPARE(await(m_store.readTextContent(note)), QStringLiteral("内容"));
        const TemplateItem prompt = await(m_store.savePrompt("p", "我的 prompt"));
        QCOMPARE(prompt.kind, TemplateKind::prompt);
        QVERIFY(QFileInfo(prompt.filePath).fileName().startsWith("我的_prompt-"));

        // Only prompts and notes are text kinds; asking to save text as a model is an argument
        // error, not an empty result.
        QVERIFY_THROWS_EXCEPTION(ArgumentError, await(m_store.saveTextItem(TemplateKind::model, "x", "n")));
        try {
            await(m_store.saveTextItem(TemplateKind::prompt, "  ", "n"));
            QFAIL("no failure");
        } catch (const ArgumentError& error) {
            QCOMPARE(error.message(), QStringLiteral("Prompt内容不能为空"));
        }

        // The new text goes into the same file, which is why the path from the first save can
        // still be read below.
        const auto updated = await(m_store.updateTextContent(note.id, " 新 "));
        QVERIFY(updated);
        QCOMPARE(readFile(note.filePath), QByteArray("新"));
        QVERIFY_THROWS_EXCEPTION(ArgumentError, await(m_store.updateTextContent(note.id, " ")));
        // Blank text with an unknown id returns nothing, while the line above throws for a known
        // id. The entry is therefore looked up before the text is checked.
        QVERIFY(!await(m_store.updateTextContent("nope", " ")));

        // A text entry whose file is gone reads empty and is written anew by an update.
        QFile::remove(note.filePath);
        QCOMPARE(await(m_store.readTextContent(note)), QString());
        QVERIFY(await(m_store.updateTextContent(note.id, "again")));
        QCOMPARE(readFile(note.filePath), QByteArray("again"));

        const TemplateItem model = await(m_store.importFile(TemplateKind::model, source("m.png"), "m"));
        // An entry that is not text is treated like an unknown id: the call returns nothing and
        // does not throw.
        QVERIFY(!await(m_store.updateTextContent(model.id, "x")));
    }

    // Entries that are merely odd are skipped or read leniently, in contrast to damagedIndex,
    // where the whole file is rejected. All five objects point at one existing file, because an
    // entry whose file is missing would be left out of the lists.
    void lenientIndex()
    {
        const QString file = source("f.png");
        const QByteArray text = QStringLiteral(R"([
            7, "text", null,
            {"id": "a", "kind": "product", "name": "A", "filePath": "%1", "createdAt": 1.9e3},
            {"id": "b", "kind": "notepad", "name": "B", "filePath": "%1", "createdAt": 5},
            {"id": "c", "kind": "material_video", "filePath": "%1", "createdAt": 6},
            {"id": "d", "kind": "painting", "name": "D", "filePath": "%1", "createdAt": 7},
            {"id": "e", "kind": "voice", "name": "E", "filePath": "%1", "gender": "男声", "extra": [1]}
        ])")
                                    .arg(file)
                                    .toUtf8();
        writeFile(lib("index.json"), text);
        // The kind "product" reads as a scene, and likewise notepad as note, material_video as
        // asset_video and painting as model. A missing name reads as 未命名, and the gender 男声 as
        // male.
        QCOMPARE(names(await(m_store.list(TemplateKind::scene))), QStringList{"A"});
        QCOMPARE(await(m_store.list(TemplateKind::scene))[0].createdAt, 1900);
        QCOMPARE(names(await(m_store.list(TemplateKind::note))), QStringList{"B"});
        QCOMPARE(names(await(m_store.list(TemplateKind::assetVideo))), QStringList{"未命名"});
        QCOMPARE(names(await(m_store.list(TemplateKind::model))), QStringList{"D"});
        QCOMPARE(names(await(m_store.list(TemplateKind::voice, VoiceGender::male))), QStringList{"E"});

        // The next write drops what was skipped and writes normalised values.
        QVERIFY(await(m_store.rename("a", "A2")));
        const Json written = index();
        // Of the eight elements, the number, the string and the null are dropped, which leaves the
        // five objects in their old order.
        QCOMPARE(int(written.size()), 5);
        QVERIFY(written[0]["kind"] == "scene" && written[0]["name"] == "A2" && written[0]["createdAt"] == 1900);
        QVERIFY(written[1]["kind"] == "note");
        QVERIFY(written[2]["kind"] == "asset_video");
        QVERIFY(written[3]["kind"] == "model");
        // A field the store does not know is lost on rewriting, and an entry that is not pinned
        // gets no pinnedAt key.
        QVERIFY(written[4]["gender"] == "male" && !written[4].contains("extra") && !written[4].contains("pinnedAt"));
    }

    // 1e400 is larger than a double can hold, so it cannot be converted in the ordinary way. The
    // time is clamped to the end of the qint64 range and the entry is kept.
    void timeBeyondRangeReadsAsLargest()
    {
        writeFile(lib("index.json"), QStringLiteral(R"([
            {"id": "a", "kind": "scene", "name": "A", "filePath": "%1", "createdAt": 1e400},
            {"id": "b", "kind": "scene", "name": "B", "filePath": "%1", "createdAt": 5, "pinnedAt": -1e400}
        ])")
                                         .arg(source("f.png"))
                                         .toUtf8());
        const QList<TemplateItem> items = await(m_store.list(TemplateKind::scene));
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].createdAt, std::numeric_limits<qint64>::max());
        // The hugely negative pin time does not lift B above A, which still comes first by its
        // creation time.
        QCOMPARE(items[1].pinnedAt, std::numeric_limits<qint64>::min());
    }

    // One field of the wrong type is enough to make the whole index count as damaged. In the last
    // row 0xC3 opens a two-byte UTF-8 sequence that 0x28 cannot continue.
    void damagedIndex_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("not json") << QByteArray("[{\"id\": ");
        QTest::newRow("object") << QByteArray("{\"id\": \"a\"}");
        QTest::newRow("string createdAt") << QByteArray(R"([{"id": "a", "createdAt": "1"}])");
        QTest::newRow("bool pinnedAt") << QByteArray(R"([{"id": "a", "pinnedAt": true}])");
        QTest::newRow("bad utf-8") << QByteArray("[{\"id\": \"\xC3\x28\"}]");
    }
    void damagedIndex()
    {
        QFETCH(QByteArray, text);
        writeFile(lib("index.json"), text);
        QVERIFY(await(m_store.list(TemplateKind::model)).isEmpty());
        // Changes that find no entry report so and write nothing, so the damaged text stays in
        // place for as long as nobody adds to the library.
        QVERIFY(!await(m_store.rename("a", "x")));
        QVERIFY(!await(m_store.remove("a")));
        QCOMPARE(readFile(lib("index.json")), text);

        // The first change that really has to write moves the damaged file aside under a new name
        // and starts a fresh index. The old bytes must survive unchanged in exactly one such file.
        const TemplateItem item = await(m_store.importFile(TemplateKind::model, source("m.png"), "m"));
        QCOMPARE(int(index().size()), 1);
        QVERIFY(index()[0]["id"] == json::toStd(item.id));
        const QStringList aside = QDir(lib()).entryList({"index.json.damaged-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(lib(aside[0])), text);
    }

    // A voice list asked for a gender leaves out the other gender and voices without one;
    // asked without a gender it shows them all.
    void voiceListByGender_data()
    {
        QTest::addColumn<int>("gender");  // -1: none asked
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("female") << int(VoiceGender::female) << QStringList{"F"};
        QTest::newRow("male") << int(VoiceGender::male) << QStringList{"M"};
        // R has the gender "robot", which reads as no gender, so like N it shows up only when none
        // is asked for. The order is newest first, from createdAt 4 down to 1.
        QTest::newRow("no gender asked") << -1 << QStringList{"F", "M", "N", "R"};
    }
    void voiceListByGender()
    {
        QFETCH(int, gender);
        QFETCH(QStringList, listed);
        const QString file = source("v.mp3");
        writeFile(lib("index.json"), QStringLiteral(R"([
            {"id": "f", "kind": "voice", "name": "F", "filePath": "%1", "gender": "female", "createdAt": 4},
            {"id": "m", "kind": "voice", "name": "M", "filePath": "%1", "gender": "male", "createdAt": 3},
            {"id": "n", "kind": "voice", "name": "N", "filePath": "%1", "createdAt": 2},
            {"id": "r", "kind": "voice", "name": "R", "filePath": "%1", "gender": "robot", "createdAt": 1}
        ])")
                                         .arg(file)
                                         .toUtf8());
        // A gender of -1 is turned into "none asked" before the cast, as it is not a value of the
        // enum.
        const std::optional<VoiceGender> asked =
            gender < 0 ? std::nullopt : std::optional<VoiceGender>(VoiceGender(gender));
        QCOMPARE(names(await(m_store.list(TemplateKind::voice, asked))), listed);
    }

    void listFiltersAndSorts()
    {
        // Sets the clock to an absolute time by advancing it by the difference. The first call
        // goes backwards, from 1700000000000 to 1000.
        const auto at = [this](qint64 ms) { m_clock->advance(ms - m_clock->nowMs()); };
        at(1000);
        const auto male = await(m_store.importFile(TemplateKind::voice, source("1.mp3"), "male", VoiceGender::male));
        at(2000);
        const auto female =
            await(m_store.importFile(TemplateKind::voice, source("2.mp3"), "female", VoiceGender::female));
        at(3000);
        const auto newest =
            await(m_store.importFile(TemplateKind::voice, source("3.mp3"), "newest", VoiceGender::female));
        at(4000);
        const auto gone = await(m_store.importFile(TemplateKind::voice, source("4.mp3"), "gone", VoiceGender::male));
        // An entry whose file is gone is hidden from lists but not deleted, so four entries remain
        // in the index while three are shown.
        QFile::remove(gone.filePath);
        QCOMPARE(names(await(m_store.list(TemplateKind::voice))), (QStringList{"newest", "female", "male"}));
        QCOMPARE(names(await(m_store.list(TemplateKind::voice, VoiceGender::female))),
                 (QStringList{"newest", "female"}));
        at(5000);
        await(m_store.setPinned(male.id, true));
        at(6000);
        const auto pinned = await(m_store.setPinned(female.id, true));
        QCOMPARE(pinned->pinnedAt, 6000);
        // Pinned entries come first, the latest pin on top: female at 6000, then male at 5000. The
        // unpinned one follows although it was created last.
        QCOMPARE(names(await(m_store.list(TemplateKind::voice))), (QStringList{"female", "male", "newest"}));
        await(m_store.setPinned(female.id, false));
        // Once unpinned, female falls back to its creation time of 2000 and so lands behind newest
        // at 3000, while male is still pinned.
        QCOMPARE(names(await(m_store.list(TemplateKind::voice))), (QStringList{"male", "newest", "female"}));
        // The hidden entry stays in the index.
        QCOMPARE(int(index().size()), 4);
        QVERIFY(!index()[2].contains("pinnedAt"));
    }

    void renameAndRemove()
    {
        const auto item = await(m_store.importFile(TemplateKind::fusion, source("f.png"), "old"));
        // A blank new name is not an error: the entry is returned with the name it had.
        QCOMPARE(await(m_store.rename(item.id, "   "))->name, QStringLiteral("old"));
        const auto renamed = await(m_store.rename(item.id, " new "));
        QCOMPARE(renamed->name, QStringLiteral("new"));
        // Renaming changes the index alone; the file keeps the path built from the first name.
        QCOMPARE(renamed->filePath, item.filePath);
        QVERIFY(QFileInfo::exists(item.filePath));
        QVERIFY(!await(m_store.rename("nope", "x")));

        QFile::remove(item.filePath);
        // Removing an entry works even when its file has already been deleted. The second call
        // finds no entry and says so.
        QVERIFY(await(m_store.remove(item.id)));
        QVERIFY(!await(m_store.remove(item.id)));
        QCOMPARE(int(index().size()), 0);
        const auto other = await(m_store.importFile(TemplateKind::fusion, source("g.png"), "g"));
        QVERIFY(await(m_store.remove(other.id)));
        // When the file is still there, removing the entry deletes it too.
        QVERIFY(!QFileInfo::exists(other.filePath));
    }

    void moves()
    {
        m_clock->advance(1);
        const auto model = await(m_store.importFile(TemplateKind::model, source("m.png", "IMG"), "模 特"));
        await(m_store.setPinned(model.id, true));
        const auto pinnedAt = m_clock->nowMs();
        await(m_store.importFile(TemplateKind::scene, source("s.png"), "s"));

        // A move keeps the id, name, creation time and pin. Only the kind and the path change, and
        // the new file name is built from the name and the id, with the space in 模 特 turned into
        // an underscore.
        const TemplateItem moved = await(m_store.moveKind(model.id, TemplateKind::fusion));
        QCOMPARE(moved.kind, TemplateKind::fusion);
        QCOMPARE(moved.id, model.id);
        QCOMPARE(moved.name, model.name);
        QCOMPARE(moved.createdAt, model.createdAt);
        QCOMPARE(moved.pinnedAt, pinnedAt);
        QCOMPARE(moved.filePath, QDir::toNativeSeparators(lib("fusion/模_特-" + model.id + ".png")));
        QCOMPARE(readFile(moved.filePath), QByteArray("IMG"));
        // The old copy must be gone after a move, or it would stay in the model folder with no
        // entry naming it.
        QVERIFY(!QFileInfo::exists(model.filePath));
        QVERIFY(index()[0]["kind"] == "fusion");
        QCOMPARE(int(index().size()), 2);

        // Its own kind changes nothing.
        QCOMPARE(await(m_store.moveKind(model.id, TemplateKind::fusion)).filePath, moved.filePath);

        // The checks inside return from the lambda only, so the calls after a failed one still
        // run.
        const auto expectFailure = [this](const QString& id, TemplateKind target, const QString& message) {
            try {
                await(m_store.moveKind(id, target));
                QFAIL("no failure");
            } catch (const Failure& failure) {
                QCOMPARE(failure.message(), message);
            }
        };
        // Pictures may move among picture kinds only, and have a message of their own for any
        // other target. Text and video entries get the general message when the target is of
        // another type.
        expectFailure(model.id, TemplateKind::voice, "图片只能移到图片分类");
        expectFailure(model.id, TemplateKind::prompt, "图片只能移到图片分类");
        const auto prompt = await(m_store.savePrompt("text", "p"));
        expectFailure(prompt.id, TemplateKind::assetImage, "不能跨类型移动分类");
        expectFailure("nope", TemplateKind::model, "条目不存在");
        // Prompt and note are both text, so this move is allowed and the content goes along with
        // it.
        const auto note = await(m_store.moveKind(prompt.id, TemplateKind::note));
        QVERIFY(note.filePath.contains("/library/note/p-"));
        QCOMPARE(await(m_store.readTextContent(note)), QStringLiteral("text"));
        // With the file gone there is nothing to move, and the failure names the path that was
        // expected.
        QFile::remove(note.filePath);
        expectFailure(note.id, TemplateKind::prompt, "文件不存在：" + note.filePath);
        const auto video = await(m_store.importFile(TemplateKind::assetVideo, source("v.mp4"), "v"));
        expectFailure(video.id, TemplateKind::voice, "不能跨类型移动分类");
    }

    void moveOntoItsOwnName()
    {
        // An index whose entry already lies where the move would put it gets a "-moved" file.
        const QString there = lib("scene/x-abc.png");
        writeFile(there, "IMG");
        writeFile(lib("index.json"), QStringLiteral(R"([{"id": "abc", "kind": "model", "name": "x",
            "filePath": "%1", "createdAt": 1}])")
                                         .arg(there)
                                         .toUtf8());
        // The usual target is the name plus the id, x-abc.png, which here is the source file
        // itself. Without another name, removing the old file after the move would remove the new
        // one as well.
        const auto moved = await(m_store.moveKind("abc", TemplateKind::scene));
        QCOMPARE(moved.filePath, QDir::toNativeSeparators(lib("scene/x-abc-moved.png")));
        QCOMPARE(readFile(moved.filePath), QByteArray("IMG"));
    }

    // The files in the library's kind folders, by path relative to the library.
    QStringList libraryFiles() const
    {
        QStringList files;
        // Looks one level down, so index.json itself is not listed and neither are voices, which
        // lie a folder deeper. Hidden files are included to catch leftover temporary ones. Qt Test
        // does not run this as a test, because it returns a value.
        for (const QString& kind : QDir(lib()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            for (const QString& file : QDir(lib(kind)).entryList(QDir::Files | QDir::Hidden)) {
                files.append(kind + "/" + file);
            }
        }
        files.sort();
        return files;
    }

    // A change whose index write fails (the library folder refuses new files, as a full disk
    // or a read-only folder does) leaves the library as it was: the entries, their files, and
    // no file that nothing names.
    void failedIndexWriteLeavesTheLibraryAsItWas_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("move") << "move";
        QTest::newRow("import") << "import";
        QTest::newRow("text") << "text";
    }
    void failedIndexWriteLeavesTheLibraryAsItWas()
    {
        QFETCH(QString, change);
        const TemplateItem model = await(m_store.importFile(TemplateKind::model, source("m.png", "IMG"), "模特"));
        const TemplateItem prompt = await(m_store.savePrompt("海边", "p"));
        // The kind folders are there, so only the index itself cannot be written.
        QVERIFY(QDir().mkpath(lib("fusion")) && QDir().mkpath(lib("note")));
        // The index bytes and the file list are both kept, since a failed change could leave the
        // index intact and still drop a stray copy beside it.
        const QByteArray stored = readFile(lib("index.json"));
        const QStringList before = libraryFiles();

        // Declared outside the block so that the message outlives the read-only folder. The block
        // has to end before the checks, as the repeated move at the end needs a writable library.
        std::optional<QString> failure;
        {
            testing::ReadOnlyFolder readOnly(lib());
            // Makes sure the folder really refuses writes. For a user whom permissions do not
            // bind, the change would simply succeed and show nothing about a failed write.
            QVERIFY(readOnly.refuses());
            try {
                if (change == "move") {
                    await(m_store.moveKind(model.id, TemplateKind::fusion));
                } else if (change == "import") {
                    await(m_store.importFile(TemplateKind::model, source("n.png"), "新"));
                } else {
                    await(m_store.saveTextItem(TemplateKind::note, "笔记内容", "n"));
                }
            } catch (const Failure& error) {
                failure = error.message();
            }
        }
        QVERIFY(failure);
        QCOMPARE(readFile(lib("index.json")), stored);
        // The picture or text is written before the index that names it, so a failed import or
        // text save has to take its new file back, and a failed move its copy in the fusion
        // folder.
        QCOMPARE(libraryFiles(), before);
        QCOMPARE(readFile(model.filePath), QByteArray("IMG"));
        const QList<TemplateItem> models = await(m_store.list(TemplateKind::model));
        QCOMPARE(models.size(), 1);
        QCOMPARE(models[0].filePath, model.filePath);
        QCOMPARE(await(m_store.list(TemplateKind::prompt)).size(), 1);
        // Once the folder takes writes again, the same move lands.
        if (change == "move") {
            const TemplateItem moved = await(m_store.moveKind(model.id, TemplateKind::fusion));
            QCOMPARE(readFile(moved.filePath), QByteArray("IMG"));
            QVERIFY(!QFileInfo::exists(model.filePath));
        }
    }

    // An index that is there but cannot be read for a moment is not a damaged one: the change
    // fails and leaves it as it was, files and all, and once it reads again the change lands
    // beside every entry.
    void unreadableIndexIsNeverWrittenOver_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("import") << "import";
        QTest::newRow("text") << "text";
        QTest::newRow("move") << "move";
        QTest::newRow("rename") << "rename";
        QTest::newRow("remove") << "remove";
    }
    void unreadableIndexIsNeverWrittenOver()
    {
        QFETCH(QString, change);
        const TemplateItem model = await(m_store.importFile(TemplateKind::model, source("m.png", "IMG"), "模特"));
        await(m_store.savePrompt("海边", "p"));
        QVERIFY(QDir().mkpath(lib("fusion")) && QDir().mkpath(lib("note")));
        const QByteArray stored = readFile(lib("index.json"));
        const QStringList before = libraryFiles();
        // Kept as a lambda because the same change runs twice: first against an index that cannot
        // be read, then against one that can.
        const auto run = [&] {
            if (change == "import") {
                await(m_store.importFile(TemplateKind::model, source("n.png"), "新"));
            } else if (change == "text") {
                await(m_store.saveTextItem(TemplateKind::note, "笔记内容", "n"));
            } else if (change == "move") {
                await(m_store.moveKind(model.id, TemplateKind::fusion));
            } else if (change == "rename") {
                QVERIFY(await(m_store.rename(model.id, "改名")));
            } else {
                QVERIFY(await(m_store.remove(model.id)));
            }
        };

        // Only the first read of the index fails. A store that took this for an empty library
        // would write a new index without the old entries, which the byte comparison below would
        // catch.
        g_unreadableIndexReads = 1;
        std::optional<QString> failure;
        try {
            run();
        } catch (const Failure& error) {
            failure = error.message();
        }
        // Cleared in case the change never read the index; a leftover count would make the second
        // run fail.
        g_unreadableIndexReads = 0;
        QVERIFY2(failure, "a change over an index it could not read reported success");
        QCOMPARE(readFile(lib("index.json")), stored);
        QCOMPARE(libraryFiles(), before);

        run();
        // The prompt is not touched by any of the changes, so it has to be there in every row.
        // Losing it would mean the index had been rebuilt from nothing.
        QCOMPARE(await(m_store.list(TemplateKind::prompt)).size(), 1);
        const int models = int(await(m_store.list(TemplateKind::model)).size());
        // Starting from one model, an import makes two, a move to fusion or a removal leaves none,
        // and a rename or a new note leaves the one.
        QCOMPARE(models, change == "import" ? 2 : change == "move" || change == "remove" ? 0 : 1);
    }

    // The program's end waits for the copy an import or a move makes as it waits for the
    // index write that lists it: with the pool held, the copy is under way before it starts.
    void closeWaitWaitsForTheCopy_data()
    {
        QTest::addColumn<bool>("moving");
        QTest::newRow("import") << false;
        QTest::newRow("move") << true;
    }
    void closeWaitWaitsForTheCopy()
    {
        QFETCH(bool, moving);
        const QString picture = source("m.png", "IMG");
        const TemplateItem model = await(m_store.importFile(TemplateKind::model, picture, "模特"));
        // Nothing may be pending yet, otherwise the count checked below could belong to the first
        // import.
        QCOMPARE(PendingWrites::instance().underWay(), 0);

        // Outlives the block that holds the pool, so the task can still be awaited after the wait
        // is over.
        std::optional<QCoro::Task<TemplateItem>> change;
        {
            testing::HeldPool pool;
            QVERIFY(pool.isHeld());
            // A QCoro task starts running at the call. The copy therefore has to be registered as
            // pending by the time the call returns, although the held pool has not begun it.
            change = moving ? m_store.moveKind(model.id, TemplateKind::scene)
                            : m_store.importFile(TemplateKind::model, picture, "第二个");
            QVERIFY(PendingWrites::instance().underWay() > 0);
            // The pool lets go from inside the wait, as a slow disk ends its copy.
            QTimer::singleShot(0, &PendingWrites::instance(), [&pool] { pool.release(); });
            // The wait has to process events: the zero timer that frees the pool fires only from
            // an event loop, and a plain blocking wait would run into the 10 s limit.
            QVERIFY(PendingWrites::instance().waitUntilDone(10000));
        }
        // Read before the task is awaited, so what stands in the index is due to the wait alone.
        // The import leaves two entries and the move one, each naming a file with the whole
        // picture.
        const Json stored = index();
        QCOMPARE(int(stored.size()), moving ? 1 : 2);
        for (const Json& entry : stored) {
            QCOMPARE(readFile(json::textForm(entry["filePath"])), QByteArray("IMG"));
        }
        QCOMPARE(json::textForm(stored[0]["kind"]), moving ? QStringLiteral("scene") : QStringLiteral("model"));
        // The task cannot be copied, so it is moved out of the optional to collect its result.
        QVERIFY(await(std::move(*change)).id.size() > 0);
    }

    // A rename held in its read of the index while a pin of another entry starts: both end
    // up in the index, the pin read after the rename was written.
    void overlappingChangesOfTheIndexBothLand()
    {
        const TemplateItem first = await(m_store.importFile(TemplateKind::model, source("a.png"), "甲"));
        const TemplateItem second = await(m_store.importFile(TemplateKind::model, source("b.png"), "乙"));
        // The true content of the index, handed back through the held file so that its readers get
        // real data.
        const QByteArray stored = readFile(lib("index.json"));

        testing::HeldFile held(lib("index.json"));
        QVERIFY(held.isHeld());
        QCoro::Task<std::optional<TemplateItem>> rename = m_store.rename(first.id, "新名");
        // The rename must already be inside its read before the pin starts, or the two would not
        // overlap.
        QTRY_VERIFY(held.readerWaiting());
        held.standAside(stored);
        // If the pin did not wait its turn, it would read an index without the new name, and
        // whichever of the two wrote last would undo the other's change.
        QCoro::Task<std::optional<TemplateItem>> pin = m_store.setPinned(second.id, true);
        // Lets other background work finish while one job, the held read, stays where it is. A pin
        // that wrongly ran ahead would do so here.
        testing::settleBackgroundWorkBeside(1);
        held.release(stored);
        QVERIFY(await(std::move(rename)));
        QVERIFY(await(std::move(pin)));
        testing::settleBackgroundWork();
        const QList<TemplateItem> items = await(m_store.list(TemplateKind::model));
        QCOMPARE(items.size(), 2);
        // The pinned entry comes first, so the renamed one is second. Each has to show its own
        // change.
        QCOMPARE(items[0].id, second.id);
        QVERIFY(items[0].pinnedAt > 0);
        QCOMPARE(items[1].name, QStringLiteral("新名"));
    }

    // A read of the library started while a change of it is held in its turn gets what that
    // change wrote.
    void readsSeeTheChangesStartedBeforeThem_data()
    {
        QTest::addColumn<bool>("textContent");  // else the list of the kind
        QTest::newRow("list") << false;
        QTest::newRow("text content") << true;
    }
    void readsSeeTheChangesStartedBeforeThem()
    {
        QFETCH(bool, textContent);
        // The store holds a single prompt, so the joined list of names below is just that prompt's
        // name.
        const TemplateItem item = await(m_store.saveTextItem(TemplateKind::prompt, "旧内容", "旧名"));
        const QByteArray stored = readFile(lib("index.json"));

        testing::HeldFile held(lib("index.json"));
        QVERIFY(held.isHeld());
        QCoro::Task<std::optional<TemplateItem>> change =
            textContent ? m_store.updateTextContent(item.id, "新内容") : m_store.rename(item.id, "新名");
        // Only once the change is waiting in its read of the index is it certain to have started
        // before the read that follows.
        QTRY_VERIFY(held.readerWaiting());
        held.standAside(stored);
        // The captures live in the closure and not in the coroutine's frame, so the lambda is kept
        // in a local that outlives the task. Called as a temporary, it would leave the coroutine
        // with dangling captures after its first suspension.
        const auto readAfter = [this, textContent, item]() -> QCoro::Task<QString> {
            if (textContent) {
                co_return co_await m_store.readTextContent(item);
            }
            const QList<TemplateItem> items = co_await m_store.list(TemplateKind::prompt);
            co_return names(items).join(u',');
        };
        QCoro::Task<QString> reading = readAfter();
        // Gives the read time to finish early if it does not queue behind the change; it would
        // then come back with 旧内容 or 旧名 and fail the last comparison.
        testing::settleBackgroundWorkBeside(1);
        held.release(stored);
        QVERIFY(await(std::move(change)));
        QCOMPARE(await(std::move(reading)), textContent ? QStringLiteral("新内容") : QStringLiteral("新名"));
    }
};

// No window is needed, but the core application is: awaiting tasks, the zero timer and the QTRY
// checks depend on its event loop.
QTEST_GUILESS_MAIN(TestRecordsLibrary)
#include "test_records_library.moc"
