/*
 * Feeds damaged task records to the record readers and checks that they either read them or fail
 * with TypeFailure. mutations() derives the texts from three sound records by cutting, mistyping,
 * byte changes and deep nesting; its random generator has a fixed seed, so both tests work on the
 * same list. The first test calls the readers directly. The second writes the texts as files into
 * a temporary history folder and expects the store's listing to agree with readsOrFailsCleanly()
 * and to leave the files as they were.
 */
#include "core/failures.h"
#include "core/json_util.h"
#include "models/task_history.h"
#include "models/template_library.h"
#include "models/ugc_draft.h"
#include "services/task_history_store.h"
#include "support/coro_test.h"
#include "support/temp_data_root.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QTest>

using testing::await;

namespace {

// Records as the modules write them.
QList<QByteArray> realRecords()
{
    UgcDraft draft{.id = "ugc-1700000000000-0a1b2c",
                   .createdAt = 1700000000000,
                   .updatedAt = 1700000000100,
                   .title = "夏季水杯",
                   .productName = "水杯",
                   .productDesc = "保温 500ml",
                   .fusionLocalPath = "/home/u/Documents/Corvanta/images/fusion-1.png",
                   .visualAnalysis = "一位女士手持水杯",
                   .mergedUrl = "/home/u/Documents/Corvanta/videos/m.mp4"};
    for (int i = 0; i < 3; ++i) {
        draft.steps.append(UgcDraftStep{.speech = QStringLiteral("第 %1 段").arg(i),
                                        .visualPrompt = "close-up",
                                        .firstFrameUrl = "https://cdn.example.com/f.png",
                                        .firstFrameLocalPath = QStringLiteral("/img/f%1.png").arg(i),
                                        .status = "done"});
    }
    draft.setLocale("ja", UgcLocaleVariant{.lang = "ja",
                                           .speeches = {"a", "b", "c"},
                                           .dubVideoUrls = {"https://x/1.mp4", std::nullopt, std::nullopt},
                                           .localDubPaths = {std::nullopt, "/v/2.mp4", std::nullopt},
                                           .status = "ready"});
    const TaskHistoryItem ugc = TaskHistoryItem::fromUgc(draft);

    const Json txtPayload = Json::parse(R"({"prompt": "一只猫在窗台上", "negative": "", "ratio": "3:4",
        "count": 2, "results": [{"imageUrl": "https://cdn.example.com/a.png", "localPath": "/img/a.png"},
        {"imageUrl": "https://cdn.example.com/b.png", "localPath": null}], "seed": 12345, "hd": true})");
    // The arguments run id, module, creation time, update time, title, status line, summary, pin
    // time, payload. A pin time other than 0 makes this record pinned, so the listing test sorts
    // pinned and unpinned records together.
    const TaskHistoryItem txt("txt2img-1700000000000-00ff00", TaskModule::txt2img, 1700000000000, 1700000000500, "猫",
                              "已完成", "已生成 2 张", 1700000000600, txtPayload);

    const Json videoPayload = Json::parse(R"({"model": "veo", "imagePaths": ["/img/p.png"], "results":
        [{"videoUrl": "https://cdn.example.com/v.mp4", "localPath": "/v/v.mp4", "posterPath": "/img/poster.jpg",
        "remark": "第一版"}], "duration": 8.0})");
    const TaskHistoryItem video("img2video-1700000000000-123456", TaskModule::img2video, 1, 2, "", std::nullopt,
                                std::nullopt, 0, videoPayload);
    return {ugc.encode(), txt.encode(), video.encode()};
}

// The largest unsigned 64-bit number does not fit a qint64 and -1.5e300 is far outside integer
// range, so number readers meet unusable numbers as well as wrong types.
const QList<Json> kReplacements{Json(nullptr), Json(1),          Json(-1.5e300),        Json("text"),
                                Json(true),    Json::array(),    Json::object(),        Json(18446744073709551615ull),
                                Json("123"),   Json::array({1}), Json({{"a", nullptr}})};

// Every member, at every depth, replaced by each value of another type.
void mistype(const Json& root, Json& node, QList<QByteArray>& out, int& budget)
{
    // node is a part of root, so dumping root gives the whole record with one member changed.
    // Array elements are not replaced themselves, but objects inside them are walked.
    if (node.is_object()) {
        for (auto& [key, value] : node.items()) {
            const Json saved = value;
            for (const Json& replacement : kReplacements) {
                // The budget is shared by the whole recursion. With 120 and eleven replacements,
                // ten members get the full set, the next one gets ten values, and then the calls
                // unwind.
                if (budget-- <= 0) {
                    return;
                }
                value = replacement;
                out.append(json::dumpPretty(root));
            }
            // The old value goes back before the descent; otherwise the members nested in it would
            // be gone and later texts would carry two changes.
            value = saved;
            mistype(root, value, out, budget);
        }
    } else if (node.is_array()) {
        for (Json& element : node) {
            mistype(root, element, out, budget);
        }
    }
}

// Depth 3 with square brackets gives [[[1]]].
QByteArray nested(int depth, const QByteArray& open, const QByteArray& close, const QByteArray& inner = "1")
{
    return open.repeated(depth) + inner + close.repeated(depth);
}

QList<QByteArray> mutations()
{
    QList<QByteArray> out;
    QRandomGenerator random(20240601);
    for (const QByteArray& record : realRecords()) {
        out.append(record);
        // Truncated anywhere.
        for (int cut = 0; cut < record.size(); cut += std::max<int>(1, record.size() / 40)) {
            // The step is a fortieth of the size but at least 1, so the loop ends. A record of 800
            // bytes is cut at 0, 20, 40 and so on; the cut at 0 is the empty text.
            out.append(record.left(cut));
        }
        // Mistyped members.
        Json root = Json::parse(record.toStdString());
        Json& top = root;
        int budget = 120;
        mistype(root, top, out, budget);
        // Flipped bytes, invalid UTF-8 and stray characters.
        for (int i = 0; i < 25; ++i) {
            QByteArray flipped = record;
            // bounded() excludes its upper end, so the index stays inside the record.
            const int at = int(random.bounded(quint32(flipped.size())));
            flipped[at] = char(random.bounded(256));
            out.append(flipped);
        }
        // Deeply nested members: under the reserved keys and in the payload.
        const QByteArray compact = json::dumpCompact(Json::parse(record.toStdString()));
        for (const char* key : {"createdAt", "title", "steps", "results", "module"}) {
            // The marker has no blank after the colon, which is why the search runs on the compact
            // form and not on the record as written.
            const QByteArray marker = QByteArray("\"") + key + "\":";
            const qsizetype at = compact.indexOf(marker);
            for (int depth : {3, 200, 300, 20000}) {
                if (at >= 0) {
                    // The member holds the nested value; its old value moves to another key.
                    QByteArray text = compact;
                    // At depth 3, "title":"x" becomes "title":[[[1]]],"shadowed":"x", so the text
                    // stays well-formed and nesting is the one thing wrong with it.
                    text.insert(at + marker.size(), nested(depth, "[", "]") + ",\"shadowed\":");
                    out.append(text);
                }
                out.append(QByteArray("{\"id\": \"deep\", \"x\": ") + nested(depth, "{\"a\": ", "}") + "}");
            }
        }
    }
    out.append(nested(100000, "[", "]"));
    out.append(QByteArray(1 << 16, '{'));
    out.append("");
    out.append("\xEF\xBB\xBF");
    out.append("null");
    // A lone high surrogate stands for no character, and the 1e400 below is beyond the range of a
    // double.
    out.append("{\"id\": \"\\ud800\"}");
    out.append("{\"id\": \"x\", \"createdAt\": 1e400}");
    return out;
}

// The reader either gives a record whose views all work, or fails with TypeFailure.
bool readsOrFailsCleanly(const QByteArray& text, QString& why)
{
    // The views and the second decode run inside the same try, so a TypeFailure from one of them
    // counts as unreadable too.
    try {
        const TaskHistoryItem item = TaskHistoryItem::decode(text);
        (void)item.displayTitle();
        (void)item.summary();
        (void)item.previewCandidates();
        (void)item.previewShowsPlay();
        (void)item.asUgc();
        (void)TaskHistoryItem::decode(item.encode());
        return true;
    } catch (const TypeFailure&) {
        return false;
    } catch (const std::exception& error) {
        // The text is kept for the caller's message before the exception travels on. Something not
        // derived from std::exception passes with why left empty.
        why = QString::fromUtf8(error.what());
        throw;
    }
}

}  // namespace

class TestRecordsRobustness : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readersSurviveMutations()
    {
        const QList<QByteArray> cases = mutations();
        // A lower bound on the number of cases, so that a generator that has dried up cannot pass
        // unnoticed.
        QVERIFY2(cases.size() >= 300, qPrintable(QString::number(cases.size())));
        int readable = 0;
        for (const QByteArray& text : cases) {
            QString why;
            try {
                readable += readsOrFailsCleanly(text, why) ? 1 : 0;
            } catch (...) {
                QFAIL(qPrintable("foreign exception: " + why + " for " + QString::fromUtf8(text.left(200))));
            }
            // The draft and library readers take whatever object the text holds.
            const std::optional<Json> value = json::parse(text);
            if (value) {
                // Each reader has its own try, so a failure of the draft reader does not skip the
                // template reader.
                try {
                    (void)UgcDraft::fromJson(*value).summary();
                } catch (const TypeFailure&) {
                }
                try {
                    (void)TemplateItem::fromJson(*value).toJson();
                } catch (const TypeFailure&) {
                }
            }
        }
        // Both outcomes must occur: a reader that refuses everything or accepts everything would
        // otherwise pass.
        QVERIFY(readable > 0);
        QVERIFY(readable < cases.size());
    }

    void listSkipsAndKeepsUnreadableFiles()
    {
        const testing::TempDataRoot root;
        const QList<QByteArray> cases = mutations();
        const QString dir = TaskHistoryStore::historyDir(std::nullopt);
        QHash<QString, QByteArray> written;
        int expectedReadable = 0;
        for (int i = 0; i < cases.size(); ++i) {
            const QString path = QDir(dir).filePath(QStringLiteral("case-%1.json").arg(i));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(cases[i]);
            written.insert(path, cases[i]);
            QString why;
            expectedReadable += readsOrFailsCleanly(cases[i], why) ? 1 : 0;
        }
        TaskHistoryStore store;
        const QList<TaskHistoryItem> records = await(store.list(std::nullopt), 60000);
        // Many cases share an id, so the counts agree only if the listing gives one record per
        // file, not one per id.
        QCOMPARE(records.size(), expectedReadable);
        for (int i = 1; i < records.size(); ++i) {
            const auto& a = records[i - 1];
            const auto& b = records[i];
            // As bools, true >= false holds and false >= true does not, so an unpinned record
            // followed by a pinned one fails here. Comparing neighbours is enough to prove the
            // order of the whole list.
            QVERIFY(a.isPinned() >= b.isPinned());
            if (a.isPinned() && b.isPinned()) {
                QVERIFY(a.pinnedAt() >= b.pinnedAt());
            } else if (!a.isPinned() && !b.isPinned()) {
                QVERIFY(a.updatedAt() >= b.updatedAt());
            }
        }
        for (auto it = written.cbegin(); it != written.cend(); ++it) {
            QFile file(it.key());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(file.readAll() == it.value(), qPrintable(it.key()));
        }
        // A file moved aside or an extra one left behind would change the count. Hidden files are
        // not counted.
        QCOMPARE(QDir(dir).entryList(QDir::Files).size(), cases.size());
    }
};

// The tests need an event loop but no GUI. The moc include below is required because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestRecordsRobustness)
#include "test_records_robustness.moc"
