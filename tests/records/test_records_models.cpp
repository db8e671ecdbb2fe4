/*
 * Checks the record models purely on values, without touching files or the network: module and
 * kind tables, task history records, the UGC draft held inside a record, and template library
 * items. Most tests decode a piece of JSON and compare what is derived from it, such as a title,
 * summary or list of preview paths; others encode and compare the exact text, because key order
 * and defaults are part of the format. Reading is lenient for most fields, while a time of the
 * wrong type raises TypeFailure. The tests share no state and can run in any order.
 */
#include "core/failures.h"
#include "core/json_util.h"
#include "models/task_history.h"
#include "models/template_library.h"
#include "models/ugc_draft.h"
#include "models/ugc_langs.h"

#include <QTest>

namespace {

// For the fromJson() functions, which take a parsed value; decoded() below starts from bytes and
// so goes through the record's own parsing as well.
Json parsed(const char* text) { return Json::parse(text); }

// Builds a record directly, without decoding, so a test can hold a payload that conflicts with the
// record's own fields. The fixed values are createdAt 1, updatedAt 2, no status line and pinnedAt
// 0.
TaskHistoryItem record(TaskModule module, Json payload, QString title = {},
                       std::optional<QString> summary = std::nullopt)
{
    return TaskHistoryItem(QStringLiteral("x-1-000000"), module, 1, 2, std::move(title), std::nullopt,
                           std::move(summary), 0, std::move(payload));
}

TaskHistoryItem decoded(const char* text) { return TaskHistoryItem::decode(QByteArray(text)); }

}  // namespace

// Lets TaskModule be used as a data column in moduleParse_data(). The macro must stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(TaskModule)

class TestRecordsModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void moduleTable()
    {
        // Adding a module means changing this count along with the tables checked below.
        QCOMPARE(TaskModuleX::values().size(), 9);
        QCOMPARE(TaskModuleX::name(TaskModule::img2videoSeedance), QStringLiteral("img2videoSeedance"));
        QCOMPARE(TaskModuleX::label(TaskModule::img2videoSeedance), QStringLiteral("图生视频·Seedance"));
        QCOMPARE(TaskModuleX::routePath(TaskModule::videoMerge), QStringLiteral("/merge"));
        // The prefix is separate from the enum name: videoMerge shortens to "merge", and
        // img2videoSeedance becomes "img2video-seedance".
        QCOMPARE(TaskModuleX::idPrefix(TaskModule::videoMerge), QStringLiteral("merge"));
        QCOMPARE(TaskModuleX::idPrefix(TaskModule::img2videoSeedance), QStringLiteral("img2video-seedance"));
        QCOMPARE(TaskModuleX::routePath(TaskModule::img2videoSeedance), QStringLiteral("/img2video-seedance"));
        // Records store the module by name, so each name must parse back to its own value; one
        // that did not would reopen as another module, since parse() falls back to ugc.
        for (TaskModule m : TaskModuleX::values()) {
            QCOMPARE(TaskModuleX::parse(TaskModuleX::name(m)), m);
        }
    }

    void moduleParse_data()
    {
        QTest::addColumn<QString>("text");
        // A QString column cannot express a missing value, so this flag makes moduleParse() pass
        // std::nullopt and ignore the text.
        QTest::addColumn<bool>("none");
        QTest::addColumn<TaskModule>("expected");
        // Case and outer blanks do not matter, and several spellings with hyphens or underscores
        // lead to the same module.
        QTest::newRow("text-to-image with blank") << "Text-To-Image " << false << TaskModule::txt2img;
        QTest::newRow("text2img") << "text2img" << false << TaskModule::txt2img;
        QTest::newRow("VIDEO_MERGE") << "VIDEO_MERGE" << false << TaskModule::videoMerge;
        QTest::newRow("merge") << "merge" << false << TaskModule::videoMerge;
        QTest::newRow("img2video_seedance") << "img2video_seedance" << false << TaskModule::img2videoSeedance;
        QTest::newRow("lip-sync") << "Lip-Sync" << false << TaskModule::lipsync;
        // Unknown, empty and missing names all give ugc and raise no error.
        QTest::newRow("unknown") << "painting" << false << TaskModule::ugc;
        QTest::newRow("empty") << "" << false << TaskModule::ugc;
        QTest::newRow("none") << "" << true << TaskModule::ugc;
    }
    void moduleParse()
    {
        QFETCH(QString, text);
        QFETCH(bool, none);
        QFETCH(TaskModule, expected);
        QCOMPARE(TaskModuleX::parse(none ? std::nullopt : std::optional<QString>(text)), expected);
    }

    void exactFileText()
    {
        Json payload = Json::object();
        payload["prompt"] = "一只猫";
        payload["results"] = Json::array();
        payload["options"] = Json::object();
        // This key is also one of the record's own, and the payload is written over it. The
        // expected text therefore shows "覆盖" in the place of the record's summary, and "原" is
        // lost.
        payload["summary"] = "覆盖";
        const TaskHistoryItem item(QStringLiteral("txt2img-1700000000000-00ab12"), TaskModule::txt2img, 1700000000000,
                                   1700000000500, QStringLiteral("标题"), std::nullopt, QStringLiteral("原"), 0,
                                   payload);
        // The format is fixed to the byte: two-space indent, the record's own keys before the
        // payload, Chinese text unescaped, a missing status line as null, empty containers as []
        // and {}, and no newline at the end.
        const QByteArray expected = "{\n"
                                    "  \"id\": \"txt2img-1700000000000-00ab12\",\n"
                                    "  \"module\": \"txt2img\",\n"
                                    "  \"createdAt\": 1700000000000,\n"
                                    "  \"updatedAt\": 1700000000500,\n"
                                    "  \"title\": \"标题\",\n"
                                    "  \"statusLine\": null,\n"
                                    "  \"summary\": \"覆盖\",\n"
                                    "  \"pinnedAt\": 0,\n"
                                    "  \"prompt\": \"一只猫\",\n"
                                    "  \"results\": [],\n"
                                    "  \"options\": {}\n"
                                    "}";
        QCOMPARE(item.encode(), expected);

        const TaskHistoryItem back = TaskHistoryItem::decode(expected);
        QCOMPARE(back.id(), item.id());
        QCOMPARE(back.storedSummary(), std::optional<QString>(QStringLiteral("覆盖")));
        QVERIFY(!back.statusLine().has_value());
        // Decoding moves the record's own keys out of the payload, so the summary now lives only
        // in the field and three payload keys remain, in their old order.
        QVERIFY(!back.payload().contains("summary"));
        QCOMPARE(json::dumpCompact(back.payload()), QByteArray(R"({"prompt":"一只猫","results":[],"options":{}})"));
    }

    void payloadTitleOverwritesReserved()
    {
        Json payload = Json::object();
        // The same overwriting as for the summary: after one round trip the record's title "own"
        // is replaced for good.
        payload["title"] = "from payload";
        const auto back = TaskHistoryItem::decode(record(TaskModule::txt2img, payload, "own").encode());
        QCOMPARE(back.title(), QStringLiteral("from payload"));
        QVERIFY(!back.payload().contains("title"));
    }

    // For rows marked unreadable the remaining columns are only fillers, because lenientReading()
    // returns before fetching them.
    void lenientReading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("id");
        QTest::addColumn<qint64>("createdAt");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");  // "<none>" for none
        QTest::addColumn<int>("payloadSize");
        // Fractions are cut toward zero: 12.9 gives 12, and -12.9 in the next row gives -12, where
        // rounding down would give -13.
        QTest::newRow("real createdAt truncates")
            << R"({"createdAt": 12.9, "id": "a"})" << true << "a" << qint64(12) << ""
            << "<none>" << 0;
        QTest::newRow("negative real toward zero") << R"({"createdAt": -12.9})" << true << "" << qint64(-12) << ""
                                                   << "<none>" << 0;
        // 1e300 is far outside the range of qint64 and is held at its maximum,
        // 9223372036854775807, instead of overflowing.
        QTest::newRow("huge number clamps")
            << R"({"createdAt": 1e300})" << true << "" << qint64(9223372036854775807) << ""
            << "<none>" << 0;
        // A time written as text is refused even when it consists only of digits. A bool or a list
        // in a time field is refused too.
        QTest::newRow("string createdAt fails") << R"({"createdAt": "123"})" << false << "" << qint64(0) << ""
                                                << "<none>" << 0;
        QTest::newRow("bool pinnedAt fails") << R"({"pinnedAt": true})" << false << "" << qint64(0) << ""
                                             << "<none>" << 0;
        QTest::newRow("list updatedAt fails") << R"({"updatedAt": []})" << false << "" << qint64(0) << ""
                                              << "<none>" << 0;
        // Null and missing times are treated alike and read as 0.
        QTest::newRow("null times are 0") << R"({"createdAt": null, "pinnedAt": null})" << true << "" << qint64(0) << ""
                                          << "<none>" << 0;
        QTest::newRow("missing id") << R"({"title": "t"})" << true << "" << qint64(0) << "t"
                                    << "<none>" << 0;
        // Text fields accept other scalars and turn them into text: 42 becomes "42" and 3.5
        // becomes "3.5".
        QTest::newRow("number id") << R"({"id": 42, "title": 3.5})" << true << "42" << qint64(0) << "3.5"
                                   << "<none>" << 0;
        // False is a value and becomes the text "false"; only null or a missing key means no
        // status line.
        QTest::newRow("bool status") << R"({"statusLine": false})" << true << "" << qint64(0) << ""
                                     << "false" << 0;
        QTest::newRow("null status") << R"({"statusLine": null, "title": null})" << true << "" << qint64(0) << ""
                                     << "<none>" << 0;
        // The size counts top-level keys that are not the record's own: "a" and "c" make 2, "id"
        // is taken out, and nested content adds nothing.
        QTest::newRow("payload kept") << R"({"a": 1, "id": "b", "c": [1, {"d": null}]})" << true << "b" << qint64(0)
                                      << ""
                                      << "<none>" << 2;
        QTest::newRow("list is no record") << "[1, 2]" << false << "" << qint64(0) << ""
                                           << "<none>" << 0;
        QTest::newRow("not json") << "{\"id\": " << false << "" << qint64(0) << ""
                                  << "<none>" << 0;
        QTest::newRow("string top value") << R"("text")" << false << "" << qint64(0) << ""
                                          << "<none>" << 0;
        // Well-formed text with 300 nested lists must also end in TypeFailure.
        QTest::newRow("too deep") << QString(300, u'[') + QString(300, u']') << false << "" << qint64(0) << ""
                                  << "<none>" << 0;
    }
    void lenientReading()
    {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        // An optional lets the decoded item outlive the try block, and staying empty marks a
        // refused text. Only TypeFailure counts as refusal; another exception would fail the test.
        std::optional<TaskHistoryItem> item;
        try {
            item.emplace(TaskHistoryItem::decode(text.toUtf8()));
        } catch (const TypeFailure&) {
        }
        QCOMPARE(item.has_value(), readable);
        if (!item) {
            return;
        }
        QFETCH(QString, id);
        QFETCH(qint64, createdAt);
        QFETCH(QString, title);
        QFETCH(QString, status);
        QFETCH(int, payloadSize);
        QCOMPARE(item->id(), id);
        // No row names a module, so each readable one falls back to ugc.
        QCOMPARE(item->module(), TaskModule::ugc);
        QCOMPARE(item->createdAt(), createdAt);
        QCOMPARE(item->title(), title);
        QCOMPARE(item->statusLine().value_or(QStringLiteral("<none>")), status);
        QCOMPARE(int(item->payload().size()), payloadSize);
    }

    // The record's trimmed title comes first. When it is blank, ugc tries the trimmed product name
    // and then a fixed text, while txt2img goes straight to its own fixed text.
    void displayTitles_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("trimmed title") << R"({"module": "txt2img", "title": "  猫  "})"
                                       << "猫";
        QTest::newRow("blank txt2img") << R"({"module": "txt2img", "title": "  "})"
                                       << "文生图任务";
        QTest::newRow("ugc product name") << R"({"module": "ugc", "title": " ", "productName": "  水杯 "})"
                                          << "水杯";
        QTest::newRow("ugc nothing") << R"({"module": "ugc", "productName": "  "})"
                                     << "未命名任务";
        // A ugc record without any draft fields still yields a draft, and therefore this text. The
        // title for a draft that cannot be read is checked in unreadableDraftFallsBack().
        QTest::newRow("ugc unreadable draft") << R"({"module": "ugc"})"
                                              << "未命名任务";
    }
    void displayTitles()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(TaskHistoryItem::decode(text.toUtf8()).displayTitle(), expected);
    }

    void unreadableDraftFallsBack()
    {
        // A draft time that is no number: the record itself reads, its draft does not.
        Json payload = Json::object();
        // One empty step and a merged video are enough for a readable draft, and the merged video
        // is what makes the play mark appear.
        payload["steps"] = Json::array({Json::object()});
        payload["mergedUrl"] = "/m.mp4";
        TaskHistoryItem item = record(TaskModule::ugc, payload);
        QVERIFY(item.asUgc().has_value());
        QVERIFY(item.previewShowsPlay());
        // The reserved createdAt is what the draft reads; a record always holds a number there,
        // so break the draft through a payload that overwrites it instead.
        payload["createdAt"] = "soon";
        // The record's own createdAt is still the number 1, but the draft is read from the
        // combined map, where "soon" has replaced it.
        const TaskHistoryItem broken = record(TaskModule::ugc, payload);
        QVERIFY(!broken.asUgc().has_value());
        // Differs from "未命名任务", which is the text for a readable draft without any name.
        QCOMPARE(broken.displayTitle(), QStringLiteral("UGC视频任务"));
        // Nothing is salvaged from a broken draft: the payload still has a step and a merged
        // video, yet the summary is the plain draft text and there is no preview.
        QCOMPARE(broken.summary(), QStringLiteral("草稿"));
        QVERIFY(broken.previewCandidates().isEmpty());
        QVERIFY(!broken.previewShowsPlay());
    }

    void summaries_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // A stored summary is used first, trimmed; a blank one counts as missing, as the next row
        // shows.
        QTest::newRow("stored trimmed") << R"({"module": "recognize", "summary": "  一只猫 "})"
                                        << "一只猫";
        QTest::newRow("stored blank") << R"({"module": "recognize", "summary": "  "})"
                                      << "草稿";
        QTest::newRow("txt2img three") << R"({"module": "txt2img", "results": [{}, {}, {}]})"
                                       << "已生成 3 张";
        // A "results" value that is no list is ignored, and a single local path then counts as one
        // image.
        QTest::newRow("txt2img local path") << R"({"module": "txt2img", "results": "x", "localPath": "/a.png"})"
                                            << "已生成 1 张";
        QTest::newRow("img2img image url") << R"({"module": "img2img", "imageUrl": "http://h/a"})"
                                           << "已生成 1 张";
        // An empty list, by contrast, settles the matter: the count is 0 and the local path is not
        // consulted.
        QTest::newRow("img2img empty list") << R"({"module": "img2img", "results": [], "localPath": "/a"})"
                                            << "草稿";
        QTest::newRow("tryon done") << R"({"module": "tryon", "resultLocalPath": null, "resultUrl": "u"})"
                                    << "试衣完成";
        // The first key that is not null decides, even when it is empty. Here "" hides the usable
        // resultUrl and the task stays a draft, whereas the null in the tryon row above is
        // skipped.
        QTest::newRow("lipsync empty first key")
            << R"({"module": "lipsync", "resultLocalPath": "", "resultUrl": "http://h/r.mp4"})"
            << "草稿";
        QTest::newRow("lipsync done") << R"({"module": "lipsync", "resultUrl": "http://h/r.mp4"})"
                                      << "对口型完成";
        QTest::newRow("merge draft two") << R"({"module": "videoMerge", "videoPaths": ["/a", "/b"]})"
                                         << "草稿 · 2 段";
        QTest::newRow("merge done") << R"({"module": "videoMerge", "videoPaths": ["/a"], "resultLocalPath": "/r"})"
                                    << "已合并 1 段";
        // An object is no list of paths, so no segment count is shown.
        QTest::newRow("merge nothing") << R"({"module": "videoMerge", "videoPaths": {}})"
                                       << "草稿";
        // Only the model "veo" gives "人物分镜"; the next row shows that other values, even a number,
        // give "产品特写".
        QTest::newRow("img2video veo") << R"({"module": "img2video", "model": "veo", "videoUrl": "u"})"
                                       << "人物分镜 · 已生成";
        QTest::newRow("img2video other") << R"({"module": "img2video", "model": 3})"
                                         << "产品特写 · 草稿";
        QTest::newRow("seedance fast") << R"({"module": "img2videoSeedance", "tier": "fast", "localVideoPath": "/v"})"
                                       << "Seedance Fast · 已生成";
        // The tier is compared with case, so "FAST" is not "fast" and gives Standard.
        QTest::newRow("seedance standard") << R"({"module": "img2videoSeedance", "tier": "FAST"})"
                                           << "Seedance Standard · 草稿";
        QTest::newRow("ugc empty draft") << R"({"module": "ugc"})"
                                         << "草稿";
        // The parts are joined in a fixed order. Only locales whose status is "ready" are counted:
        // ja and de make 2, while fr is still dubbing.
        QTest::newRow("ugc full") << R"({"module": "ugc", "fusionImageUrl": "u", "steps": [{}, {}, {}, {}],
                "mergedUrl": "/m.mp4", "locales": {"ja": {"status": "ready"}, "de": {"status": "ready"},
                "fr": {"status": "dubbing"}}})"
                                  << "已融合 · 4 段分镜 · 已成片 · 2 语种变体";
    }
    void summaries()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(TaskHistoryItem::decode(text.toUtf8()).summary(), expected);
    }

    void candidates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // Order is results, then the single path, then imagePaths. The second "/a.png" is dropped
        // as a duplicate, "x" and null are skipped, the web address is left out, and the number 7
        // is read as text.
        QTest::newRow("txt2img")
            << R"({"module": "txt2img", "results": [{"localPath": "/a.png"}, "x", {"localPath": "/b.PNG"}],
                  "localPath": "/a.png", "imagePaths": ["/c.jpg", null, "https://h/d.png", 7]})"
            << QStringList{"/a.png", "/b.PNG", "/c.jpg", "7"};
        // Video paths are filtered out regardless of case or a trailing query, so "/v.MP4?x=1" is
        // gone while both posters stay. An imagePaths value that is no list is ignored.
        QTest::newRow("videos never")
            << R"({"module": "img2video", "results": [{"posterPath": "/p.jpg", "localPath": "/v.MP4?x=1"}],
                  "posterPath": "/q.webp", "imagePaths": "/not-a-list.png"})"
            << QStringList{"/p.jpg", "/q.webp"};
        QTest::newRow("lipsync only videos")
            << R"({"module": "lipsync", "resultLocalPath": "/r.mp4", "videoLocalPath": "/v.mov",
                  "videoPaths": ["/a.m4a"]})"
            << QStringList{};
        // The order is fixed by the code and not by the JSON: the garment stands first in the
        // text, but the model image comes out ahead of it. The result is dropped because it is a
        // web address.
        QTest::newRow("tryon") << R"({"module": "tryon", "garmentLocalPath": "/g.png", "modelLocalPath": "/m.png",
                                      "resultLocalPath": "http://h/r.png"})"
                               << QStringList{"/m.png", "/g.png"};
        QTest::newRow("recognize") << R"({"module": "recognize", "imageLocalPath": "/i.heic"})"
                                   << QStringList{"/i.heic"};
        // The fused image leads, then the first frames run from the last step to the first, so the
        // newest steps are preferred. The product path equals the fused one and appears only once.
        QTest::newRow("ugc steps reversed")
            << R"({"module": "ugc", "fusionLocalPath": "/f.png", "modelLocalPath": "/m.png",
                  "productLocalPath": "/f.png", "steps": [{"firstFrameLocalPath": "/1.png"},
                  {"firstFrameLocalPath": "/2.png"}, {"firstFrameLocalPath": "/3.png"}]})"
            << QStringList{"/f.png", "/3.png", "/2.png", "/1.png", "/m.png"};
    }
    void candidates()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(TaskHistoryItem::decode(text.toUtf8()).previewCandidates(), expected);
    }

    void showsPlay()
    {
        // For video modules the play mark depends on the module alone, even with no result yet. A
        // ugc record needs a merged video, and an empty address does not count as one.
        QVERIFY(decoded(R"({"module": "videoMerge"})").previewShowsPlay());
        QVERIFY(decoded(R"({"module": "img2videoSeedance"})").previewShowsPlay());
        QVERIFY(!decoded(R"({"module": "tryon"})").previewShowsPlay());
        QVERIFY(!decoded(R"({"module": "ugc", "mergedUrl": ""})").previewShowsPlay());
        QVERIFY(decoded(R"({"module": "ugc", "mergedUrl": "/m.mp4"})").previewShowsPlay());
    }

    void ugcFileOrder()
    {
        UgcDraft draft{.id = QStringLiteral("ugc-1-abcdef"), .createdAt = 5, .updatedAt = 6, .title = "T"};
        // Set to a language name on purpose, to show below that writing normalises it to "ja".
        draft.scriptLang = QStringLiteral("Japanese");
        draft.steps.append(UgcDraftStep{.speech = "hi"});
        draft.setLocale("de", UgcLocaleVariant{.lang = "de"});
        const TaskHistoryItem item = TaskHistoryItem::fromUgc(draft);
        QCOMPARE(item.module(), TaskModule::ugc);
        // A record made from a draft stores no summary, so the shown one is worked out from the
        // draft's current content.
        QVERIFY(!item.storedSummary().has_value());
        QCOMPARE(item.pinnedAt(), 0);
        QStringList keys;
        // Kept in a variable because items() only refers to the Json it is called on; a temporary
        // could be destroyed before the loop runs.
        const Json map = item.toJson();
        for (const auto& entry : map.items()) {
            keys.append(QString::fromStdString(entry.key()));
        }
        // The eight record keys come first and are not repeated among the draft's fields, although
        // the draft has its own id, title and times.
        QCOMPARE(keys, (QStringList{"id",
                                    "module",
                                    "createdAt",
                                    "updatedAt",
                                    "title",
                                    "statusLine",
                                    "summary",
                                    "pinnedAt",
                                    "productName",
                                    "productDesc",
                                    "fusionReq",
                                    "scriptLang",
                                    "modelLocalPath",
                                    "productLocalPath",
                                    "voiceLocalPath",
                                    "modelImageUrl",
                                    "productImageUrl",
                                    "fusionImageUrl",
                                    "fusionLocalPath",
                                    "visualAnalysis",
                                    "mergedUrl",
                                    "steps",
                                    "locales"}));
        QVERIFY(item.toJson()["scriptLang"] == Json("ja"));
        const auto back = TaskHistoryItem::decode(item.encode()).asUgc();
        QVERIFY(back.has_value());
        QCOMPARE(back->id, draft.id);
        QCOMPARE(back->steps.size(), 1);
        QCOMPARE(back->steps[0].speech, QStringLiteral("hi"));
        // Comparing the JSON text covers the fields not checked one by one. The draft still holds
        // "Japanese" in memory, but both sides write "ja".
        QCOMPARE(json::dumpCompact(back->toJson()), json::dumpCompact(draft.toJson()));
        // Only ugc records yield a draft.
        QVERIFY(!decoded(R"({"module": "txt2img"})").asUgc().has_value());
    }

    // ---- UGC draft ----

    void langs_data()
    {
        // Codes, names and aliases are matched without regard to case or outer blanks, and
        // anything unknown or missing becomes "en".
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("none");
        QTest::addColumn<QString>("code");
        QTest::newRow("EN-US blanks") << "  EN-US " << false << "en";
        QTest::newRow("Chinese") << "Chinese" << false << "zh";
        // A region suffix is not cut off to find the base language: "zh-TW" gives "en", not "zh".
        QTest::newRow("zh-TW") << "zh-TW" << false << "en";
        QTest::newRow("pt") << "pt" << false << "en";
        QTest::newRow("empty") << "" << false << "en";
        QTest::newRow("none") << "" << true << "en";
        QTest::newRow("JP") << "JP" << false << "ja";
        QTest::newRow("es") << "es" << false << "es";
    }
    void langs()
    {
        QFETCH(QString, text);
        QFETCH(bool, none);
        QFETCH(QString, code);
        QCOMPARE(UgcLangs::normalize(none ? std::nullopt : std::optional<QString>(text)), code);
        // label() accepts aliases as well as codes.
        QCOMPARE(UgcLangs::label(QStringLiteral("JP")), QStringLiteral("日本語"));
        QCOMPARE(UgcLangs::codes().size(), UgcLangs::labels().size());
    }

    void draftLenient()
    {
        // Mixes wrong types into each part of a draft. None of them may raise a failure; bad
        // entries are dropped, converted or replaced by defaults.
        const UgcDraft draft = UgcDraft::fromJson(parsed(R"({
            "fusionReq": "", "scriptLang": null, "mergedUrl": 5,
            "steps": [3, {"speech": "你好", "useOriginalAudio": "true"}, {"model": "sora", "useOriginalAudio": true}],
            "locales": {"english": {"lang": "de", "speeches": ["a", null]}, "en": {"speeches": "x",
                        "dubVideoUrls": [null], "status": null}, "fr": 4}
        })"));
        // An empty text is kept as the user's own value; only null brings in the default, as
        // checked further down.
        QCOMPARE(draft.fusionReq, QString());
        QCOMPARE(draft.scriptLang, QStringLiteral("en"));
        QCOMPARE(draft.mergedUrl, std::optional<QString>("5"));
        // The number 3 is no step and is dropped, so the entry with a speech moves up to index 0.
        QCOMPARE(draft.steps.size(), 2);
        QCOMPARE(draft.steps[0].speech, QStringLiteral("你好"));
        QCOMPARE(draft.steps[0].model, QStringLiteral("veo"));
        QCOMPARE(draft.steps[0].visualPrompt, QString());
        // The text "true" is not the boolean true and leaves the flag off.
        QVERIFY(!draft.steps[0].useOriginalAudio);
        QVERIFY(draft.steps[1].useOriginalAudio);
        // "english" and "en" normalise to the same code and "fr" holds no object, so one locale is
        // left.
        QCOMPARE(draft.locales.size(), 1);
        const UgcLocaleVariant* en = draft.locale("en");
        QVERIFY(en);
        // Shows that the later "en" entry replaced the "english" one, whose speeches were not
        // empty. The text "x" is no list and reads as none.
        QVERIFY(en->speeches.isEmpty());
        // A null address keeps its slot, so later entries would not shift to another index.
        QCOMPARE(en->dubVideoUrls.size(), 1);
        QVERIFY(!en->dubVideoUrls[0].has_value());
        QCOMPARE(en->status, QStringLiteral("idle"));

        const UgcLocaleVariant de = UgcLocaleVariant::fromJson(parsed(R"({"lang": "de", "speeches": ["a", null]})"));
        // A null speech likewise becomes an empty text in place and is not removed.
        QCOMPARE(de.speeches, (QStringList{"a", ""}));
        QCOMPARE(UgcDraft::fromJson(parsed(R"({"fusionReq": null})")).fusionReq, QStringLiteral("自然融合"));
        // Times are as strict in a draft as in a record: a numeric text is refused.
        QVERIFY_THROWS_EXCEPTION(TypeFailure, UgcDraft::fromJson(parsed(R"({"updatedAt": "1"})")));
    }

    void variantLengths()
    {
        UgcLocaleVariant v{.lang = "ja", .speeches = {"a"}};
        // The three lists are brought to the same length together: missing speeches become empty
        // texts, and the address lists are padded to 3. The call with 0 below cuts them all back.
        v.ensureLength(3);
        QCOMPARE(v.speeches, (QStringList{"a", "", ""}));
        QCOMPARE(v.dubVideoUrls.size(), 3);
        QCOMPARE(v.localDubPaths.size(), 3);
        v.ensureLength(0);
        QVERIFY(v.speeches.isEmpty() && v.dubVideoUrls.isEmpty() && v.localDubPaths.isEmpty());
        v.speeches = {"a", " "};
        // A speech of only blanks counts as missing.
        QVERIFY(!v.speechesReady(2));
        v.speeches = {"a", "b", "c"};
        // Not a pure query: the call also fits the list to the requested length, so the third
        // speech is gone afterwards.
        QVERIFY(v.speechesReady(2));
        QCOMPARE(v.speeches.size(), 2);
        // Zero steps are not ready, so an empty draft cannot pass as complete.
        QVERIFY(!v.speechesReady(0));
    }

    void variantLabels()
    {
        UgcLocaleVariant v{.lang = "en", .status = "ready"};
        QCOMPARE(v.statusLabel(), QStringLiteral("已完成"));
        // An empty address is still a value that is present, and that is enough for the label to
        // mention the merged video. previewShowsPlay() is stricter and treats an empty one as
        // missing.
        v.mergedUrl = QString();
        QCOMPARE(v.statusLabel(), QStringLiteral("已完成（含成片）"));
        v.status = "scripts_ready";
        QCOMPARE(v.statusLabel(), QStringLiteral("文案已就绪，可检查修改后配音"));
        // An unknown status is shown as not started.
        v.status = "whatever";
        QCOMPARE(v.statusLabel(), QStringLiteral("未开始"));
        // The variant writes its language as it stands, "EN", unlike the draft's scriptLang.
        // Missing values are written as null and not left out.
        QCOMPARE(json::dumpCompact(UgcLocaleVariant{.lang = "EN"}.toJson()),
                 QByteArray(R"({"lang":"EN","speeches":[],"dubVideoUrls":[],"localDubPaths":[],"mergedUrl":null,)"
                            R"("status":"idle","error":null})"));
    }

    void draftTitleAndSummary()
    {
        // The title comes first, then the product name, then the fixed text; blank ones are passed
        // over.
        QCOMPARE((UgcDraft{.title = "  ", .productName = "  "}).displayTitle(), QStringLiteral("未命名任务"));
        QCOMPARE((UgcDraft{.title = " 标题 ", .productName = "品"}).displayTitle(), QStringLiteral("标题"));
        QCOMPARE(UgcDraft{}.summary(), QStringLiteral("草稿"));
        UgcDraft steps{};
        // A step without any content already counts as a segment.
        steps.steps.append(UgcDraftStep{});
        QCOMPARE(steps.summary(), QStringLiteral("1 段分镜"));
    }

    // ---- template library ----

    void kinds()
    {
        QCOMPARE(TemplateKindX::values().size(), 8);
        QCOMPARE(TemplateKindX::id(TemplateKind::assetImage), QStringLiteral("asset_image"));
        QCOMPARE(TemplateKindX::label(TemplateKind::prompt), QStringLiteral("Prompt 库"));
        QCOMPARE(TemplateKindX::itemLabel(TemplateKind::voice), QStringLiteral("音色"));
        QCOMPARE(TemplateKindX::defaultExtension(TemplateKind::assetVideo), QStringLiteral(".mp4"));
        // The order of the targets is compared too, and a kind is not listed among its own
        // targets.
        QCOMPARE(TemplateKindX::moveTargets(TemplateKind::scene),
                 (QList<TemplateKind>{TemplateKind::model, TemplateKind::fusion, TemplateKind::assetImage}));
        QCOMPARE(TemplateKindX::moveTargets(TemplateKind::note), QList<TemplateKind>{TemplateKind::prompt});
        QVERIFY(TemplateKindX::moveTargets(TemplateKind::voice).isEmpty());
        QVERIFY(TemplateKindX::moveTargets(TemplateKind::assetVideo).isEmpty());
        // Older or alternative names are accepted in any case, so "Product" leads to scene.
        QCOMPARE(TemplateKindX::fromId(QStringLiteral("Product")), std::optional(TemplateKind::scene));
        QCOMPARE(TemplateKindX::fromId(QStringLiteral("NOTEPAD")), std::optional(TemplateKind::note));
        QCOMPARE(TemplateKindX::fromId(QStringLiteral("material_video")), std::optional(TemplateKind::assetVideo));
        // Unlike module names, kind ids are not trimmed, and a miss gives no value instead of a
        // default.
        QCOMPARE(TemplateKindX::fromId(QStringLiteral(" model")), std::nullopt);
        QCOMPARE(TemplateKindX::fromId(std::nullopt), std::nullopt);
        // A gender can be read from its Chinese label or from a single letter, as well as from the
        // id that is written out.
        QCOMPARE(VoiceGenderX::fromId(QStringLiteral("男声")), std::optional(VoiceGender::male));
        QCOMPARE(VoiceGenderX::fromId(QStringLiteral("F")), std::optional(VoiceGender::female));
        QCOMPARE(VoiceGenderX::fromId(QStringLiteral("x")), std::nullopt);
        QCOMPARE(VoiceGenderX::label(VoiceGender::female), QStringLiteral("女声"));
    }

    void itemJson()
    {
        // Covers the conversions on reading: 7 becomes "7", "product" becomes scene, the missing
        // name gets a default, and 1.5e3 becomes 1500.
        const TemplateItem item = TemplateItem::fromJson(
            parsed(R"({"id": 7, "kind": "product", "filePath": "/f.png", "createdAt": 1.5e3, "gender": "男声",
                      "pinnedAt": null, "extra": 1})"));
        QCOMPARE(item.id, QStringLiteral("7"));
        QCOMPARE(item.kind, TemplateKind::scene);
        QCOMPARE(item.name, QStringLiteral("未命名"));
        QCOMPARE(item.createdAt, 1500);
        // Kind and gender are written as their own ids, whatever spelling was read. The unset pin
        // is left out and "extra" is lost, whereas a task record keeps unknown keys in its
        // payload.
        QCOMPARE(json::dumpCompact(item.toJson()),
                 QByteArray(R"({"id":"7","kind":"scene","name":"未命名","filePath":"/f.png","createdAt":1500,)"
                            R"("gender":"male"})"));
        // fromId() reports no match, but an item must have a kind, so reading falls back to model.
        QCOMPARE(TemplateItem::fromJson(parsed(R"({"kind": "painting"})")).kind, TemplateKind::model);
        QVERIFY_THROWS_EXCEPTION(TypeFailure, TemplateItem::fromJson(parsed(R"({"createdAt": "1"})")));
        // The pin is written once it is set. The missing gender is left out, while createdAt
        // appears even as 0.
        TemplateItem pinned{.id = "p", .kind = TemplateKind::note, .name = "n", .filePath = "f", .pinnedAt = 9};
        QCOMPARE(json::dumpCompact(pinned.toJson()),
                 QByteArray(R"({"id":"p","kind":"note","name":"n","filePath":"f","createdAt":0,"pinnedAt":9})"));
    }
};

// Only value types are used here, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestRecordsModels)
#include "test_records_models.moc"
