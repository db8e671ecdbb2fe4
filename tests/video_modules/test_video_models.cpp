// The rules and stored forms of the two video screens, without widgets.
#include "features/img2video/img2video_draft.h"
#include "features/img2video/img2video_rules.h"
#include "features/img2video/seedance_draft.h"

#include <QTest>

using Kind = SeedanceRules::ReferenceKind;

namespace {

// Checks the rule functions and the two draft types by calling them directly, with no app or
// server. Most tests are tables: a slot ending in _data fills the rows, and the slot with the same
// name fetches the columns and runs once per row. The img2video tests come first, then the
// Seedance ones, and both go from edits and limits to refusals, restoring and the stored record.
// The helpers supply key lists and made-up image paths.
QStringList keysOf(const Json& map)
{
    QStringList keys;
    // Keys come out in the map's own order. The expected lists are not alphabetical, so the record
    // tests need a Json that keeps insertion order and fail when a key is moved.
    for (auto it = map.begin(); it != map.end(); ++it) {
        keys.append(QString::fromStdString(it.key()));
    }
    return keys;
}

// paths(3) gives /m/p0.png, /m/p1.png and /m/p2.png, and a count of 0 gives an empty list. They
// are names alone; no file is made. All differ, so a prefilled list holds no duplicates.
QStringList paths(int count, const QString& stem = QStringLiteral("/m/p"))
{
    QStringList list;
    for (int i = 0; i < count; ++i) {
        list.append(stem + QString::number(i) + ".png");
    }
    return list;
}

}  // namespace

// There are no members: each slot builds the drafts it needs, so nothing carries over from one row
// to the next.
class TestVideoModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clampDuration_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("images");
        QTest::addColumn<int>("expected");
        // For sora the results are 4, 8 or 12, whichever is nearest.
        QTest::newRow("sora keeps 4") << "sora" << 4 << 1 << 4;
        QTest::newRow("sora keeps 12") << "sora" << 12 << 1 << 12;
        QTest::newRow("sora 3 to 4") << "sora" << 3 << 1 << 4;
        QTest::newRow("sora 5 to 4") << "sora" << 5 << 1 << 4;
        // 6 lies halfway between 4 and 8 and goes up, while 10 lies halfway between 8 and 12 and
        // goes down: both ties end at 8.
        QTest::newRow("sora 6 to 8") << "sora" << 6 << 1 << 8;
        QTest::newRow("sora 10 to 8") << "sora" << 10 << 1 << 8;
        QTest::newRow("sora 11 to 12") << "sora" << 11 << 1 << 12;
        QTest::newRow("veo keeps 6") << "veo" << 6 << 1 << 6;
        // With no image at all, veo still stops at 8.
        QTest::newRow("veo 12 to 8") << "veo" << 12 << 0 << 8;
        // From two images on, veo has the one length of 8 s, even where 4 or 6 would be valid with
        // a single image.
        QTest::newRow("veo two images 4 to 8") << "veo" << 4 << 2 << 8;
        QTest::newRow("veo six images 6 to 8") << "veo" << 6 << 6 << 8;
    }
    void clampDuration()
    {
        QFETCH(QString, model);
        QFETCH(int, seconds);
        QFETCH(int, images);
        QFETCH(int, expected);
        QCOMPARE(Img2VideoRules::clampDuration(model, seconds, images), expected);
    }

    // Which reference images go with which model, and what the duration becomes.
    void img2videoEdits_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("images");
        QTest::addColumn<int>("seconds");
        // Written as verb:argument, so one table can cover four different edits.
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("expectedImages");
        QTest::addColumn<int>("expectedSeconds");
        // Sora holds one image, so the two later ones are dropped; 8 s is valid for both models
        // and stays.
        QTest::newRow("veo 3 images to sora keeps the first") << "veo" << 3 << 8 << "model:sora" << 1 << 8;
        // 6 s is valid for veo but not for sora, so the switch itself has to adjust the duration.
        QTest::newRow("veo 1 image 6 s to sora") << "veo" << 1 << 6 << "model:sora" << 1 << 8;
        QTest::newRow("sora 12 s to veo") << "sora" << 1 << 12 << "model:veo" << 1 << 8;
        // Adding the second image changes the duration too, from 4 to 8.
        QTest::newRow("veo 4 s second image sets 8") << "veo" << 1 << 4 << "add:/m/new.png" << 2 << 8;
        QTest::newRow("veo same image twice") << "veo" << 2 << 8 << "add:/m/p0.png" << 2 << 8;
        // With sora a new pick takes the place of the old one, so the count stays at 1.
        QTest::newRow("sora picks replace") << "sora" << 1 << 4 << "add:/m/new.png" << 1 << 4;
        // Going back to one image does not bring back an earlier duration; 8 is valid for one
        // image as well.
        QTest::newRow("veo removing back to one keeps 8") << "veo" << 2 << 8 << "remove:1" << 1 << 8;
        QTest::newRow("veo seventh image not added") << "veo" << 6 << 8 << "add:/m/new.png" << 6 << 8;
        // The request for 4 s is overruled because two images are present.
        QTest::newRow("veo two images 4 s chip") << "veo" << 2 << 8 << "duration:4" << 2 << 8;
    }
    void img2videoEdits()
    {
        QFETCH(QString, start);
        QFETCH(int, images);
        QFETCH(int, seconds);
        QFETCH(QString, action);
        QFETCH(int, expectedImages);
        QFETCH(int, expectedSeconds);
        Img2VideoDraft draft;
        // The fields are set directly, not through the setters, so the draft starts just as the
        // row says and the rules first act in the step under test.
        draft.model = start;
        draft.imagePaths = paths(images, "/m/p");
        draft.duration = seconds;
        const QString verb = action.section(':', 0, 0);
        // Takes everything after the first colon, so an argument could itself contain one:
        // "add:/m/new.png" gives "/m/new.png".
        const QString arg = action.section(':', 1);
        if (verb == "model") {
            draft.setModel(arg);
        } else if (verb == "add") {
            draft.addImage(arg);
        } else if (verb == "remove") {
            draft.removeImageAt(arg.toInt());
        } else {
            // What is not one of the three verbs above is taken as a duration.
            draft.setDuration(arg.toInt());
        }
        QCOMPARE(draft.imagePaths.size(), expectedImages);
        QCOMPARE(draft.duration, expectedSeconds);
        const bool soraPick = verb == "add" && start == "sora";
        // Edits leave the first image in place, except a sora pick, which replaces it. first()
        // needs a non-empty list; each row expects at least one image, and the size was compared
        // above.
        QCOMPARE(draft.imagePaths.first(), soraPick ? QString("/m/new.png") : QString("/m/p0.png"));
    }

    void img2videoRefusals_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("images");
        QTest::addColumn<QString>("prompt");
        // An empty text stands for no refusal.
        QTest::addColumn<QString>("expected");
        // The same lack is worded differently for each model: this row and the next differ in the
        // model alone.
        QTest::newRow("veo without image") << "veo" << 0 << "x"
                                           << "请至少选择 1 张参考图";
        QTest::newRow("sora without image") << "sora" << 0 << "x"
                                            << "请先从模版库选择图片";
        // An image is present, so the missing description is the one reason left.
        QTest::newRow("no description") << "sora" << 1 << ""
                                        << "请填写运动/画面描述";
        // Six images are enough to run, though a seventh may not be added; the test body checks
        // that second part.
        QTest::newRow("ready") << "veo" << 6 << "x"
                               << "";
    }
    void img2videoRefusals()
    {
        QFETCH(QString, model);
        QFETCH(int, images);
        QFETCH(QString, prompt);
        QFETCH(QString, expected);
        Img2VideoDraft draft;
        draft.model = model;
        draft.imagePaths = paths(images);
        QCOMPARE(draft.runRefusal(prompt).value_or(QString()), expected);
        // The veo rows have 0 and 6 images, which are the two sides of the limit: no refusal when
        // empty, the message when full.
        if (model == "veo") {
            QCOMPARE(draft.addImageRefusal().value_or(QString()),
                     images == 6 ? QString("人物分镜最多选择 6 张参考图") : QString());
        }
    }

    void img2videoRecordShape()
    {
        Img2VideoDraft draft;
        // Goes through the setters, unlike the table tests, so the record is that of a draft built
        // by edits.
        draft.setModel("veo");
        draft.addImage("/m/a.png");
        // The spaces at both ends are there to be trimmed: the payload is expected to hold the
        // bare text.
        draft.remark = "  第一版 ";
        Img2VideoResult result;
        result.id = "r-1-a";
        result.model = "veo";
        result.localVideoPath = "/v/a.mp4";
        result.posterPath = "/m/a.png";
        draft.results.prepend(result);
        QCOMPARE(draft.title(), QString("图生视频 · 人物分镜"));
        QCOMPARE(draft.statusLine(), QString("完成"));
        QCOMPARE(draft.summary().value_or(""), QString("已生成 1 条"));
        const Json payload = draft.payload();
        QCOMPARE(keysOf(payload), QStringList({"model", "duration", "aspectRatio", "sourceKind", "imagePaths", "prompt",
                                               "remark", "videoUrl", "localVideoPath", "note", "results"}));
        QCOMPARE(json::textForm(payload["remark"]), QString("第一版"));
        // The result has a local file but no address. The key is still written, with null as its
        // value.
        QVERIFY(payload["videoUrl"].is_null());
        // The path was set on the result alone, so the top-level field is filled from the result
        // list.
        QCOMPARE(json::textForm(payload["localVideoPath"]), QString("/v/a.mp4"));
        QCOMPARE(keysOf(payload["results"][0]),
                 QStringList({"id", "model", "duration", "createdAt", "aspectRatio", "videoUrl", "localVideoPath",
                              "note", "posterPath", "prompt", "remark"}));
        // Without results there is no summary at all, as opposed to an empty one.
        QVERIFY(!Img2VideoDraft().summary());

        // Written and read back it is the same draft.
        Img2VideoDraft back;
        // No status is passed, so the draft falls back to the "restored from history" text checked
        // below.
        back.restore(payload, std::nullopt, 5);
        QCOMPARE(back.model, QString("veo"));
        QCOMPARE(back.imagePaths, QStringList{"/m/a.png"});
        QCOMPARE(back.results.size(), 1);
        QCOMPARE(back.results.first().localVideoPath.value_or(""), QString("/v/a.mp4"));
        QCOMPARE(back.status.value_or(""), QString("已从历史恢复"));
    }

    void img2videoRestore_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("duration");
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<int>("results");
        QTest::addColumn<QString>("firstId");
        // Restoring applies the same duration rules as editing: 3 becomes 4.
        QTest::newRow("sora 3 s becomes 4")
            << QByteArray(R"({"model":"sora","duration":3,"imagePaths":["/a"]})") << "sora" << 4 << "9:16" << 0 << "";
        // The number of images counts on restore too, so 4 becomes 8 with two images.
        QTest::newRow("veo two images 4 becomes 8")
            << QByteArray(R"({"model":"veo","duration":4,"imagePaths":["/a","/b"]})") << "veo" << 8 << "9:16" << 0
            << "";
        // Unknown values fall back instead of failing: model to sora, ratio to 9:16. The missing
        // duration becomes 8.
        QTest::newRow("unknown model and ratio")
            << QByteArray(R"({"model":"kling","aspectRatio":"1:1"})") << "sora" << 8 << "9:16" << 0 << "";
        // A record with one video at the top level and no results list becomes a list of one,
        // under the fixed id "legacy-1".
        QTest::newRow("legacy single video")
            << QByteArray(R"({"videoUrl":"/media/v.mp4","duration":12})") << "sora" << 12 << "9:16" << 1 << "legacy-1";
        // Of three entries one stays: "a" has no video and 7 is not an object, so the list starts
        // at "b".
        QTest::newRow("result without video dropped")
            << QByteArray(R"({"results":[{"id":"a"},{"id":"b","localVideoPath":"/v.mp4"},7]})") << "sora" << 8 << "9:16"
            << 1 << "b";
        // "auto" is an accepted ratio, unlike the "1:1" above, and is kept as it is.
        QTest::newRow("auto ratio kept") << QByteArray(R"({"aspectRatio":"auto","duration":"8"})") << "sora" << 8
                                         << "auto" << 0 << "";
    }
    void img2videoRestore()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, model);
        QFETCH(int, duration);
        QFETCH(QString, ratio);
        QFETCH(int, results);
        QFETCH(QString, firstId);
        Img2VideoDraft draft;
        // The parse result is dereferenced unchecked, so each payload in the table must be valid
        // JSON. The status passed here is kept, not replaced by the default text.
        draft.restore(*json::parse(payload), QString("完成"), 1000);
        QCOMPARE(draft.model, model);
        QCOMPARE(draft.duration, duration);
        QCOMPARE(draft.aspectRatio, ratio);
        QCOMPARE(draft.results.size(), results);
        if (results > 0) {
            QCOMPARE(draft.results.first().id, firstId);
            // Neither row with a result gives a ratio, so the result takes 9:16.
            QCOMPARE(draft.results.first().aspectRatio, QString("9:16"));
        }
        // No row stores a prompt, which makes the default text the expected one throughout.
        QCOMPARE(draft.prompt, Img2VideoDraft::defaultPrompt());
        QCOMPARE(draft.status.value_or(""), QString("完成"));
    }

    // Reference limits: 9 images, 3 videos, 3 audio files, no duplicates.
    void seedanceLimits_data()
    {
        // The enum travels through the table as an int and is turned back in the test body.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("already");
        QTest::addColumn<bool>("duplicate");
        QTest::addColumn<bool>("added");
        QTest::newRow("ninth image") << int(Kind::image) << 8 << false << true;
        QTest::newRow("tenth image") << int(Kind::image) << 9 << false << false;
        QTest::newRow("third video") << int(Kind::video) << 2 << false << true;
        QTest::newRow("fourth video") << int(Kind::video) << 3 << false << false;
        QTest::newRow("fourth audio") << int(Kind::audio) << 3 << false << false;
        // One of three audio files and, in the next row, two of nine images: there is room left,
        // so the refusal can come from the duplicate alone.
        QTest::newRow("same audio again") << int(Kind::audio) << 1 << true << false;
        QTest::newRow("same image again") << int(Kind::image) << 2 << true << false;
    }
    void seedanceLimits()
    {
        QFETCH(int, kind);
        QFETCH(int, already);
        QFETCH(bool, duplicate);
        QFETCH(bool, added);
        SeedanceDraft draft;
        const Kind k = Kind(kind);
        // references() gives access to the draft's own list for the kind, so assigning here fills
        // the draft without passing the limit.
        draft.references(k) = paths(already);
        // paths(1).first() is /m/p0.png, which is in each prefilled list that is not empty.
        // "/m/new" has no extension and is accepted as an image and as a video.
        QCOMPARE(draft.addReference(k, duplicate ? paths(1).first() : QString("/m/new")), added);
        // The ninth image takes the list from 8 to 9, while a refused fourth video leaves it at 3.
        QCOMPARE(draft.references(k).size(), already + (added ? 1 : 0));
        QCOMPARE(draft.isFull(k), draft.references(k).size() == SeedanceRules::limit(k));
    }

    void seedanceTagsAndTiers()
    {
        SeedanceDraft draft;
        draft.imagePaths = paths(3);
        // The later images move up, so the tag @Image1 now stands for /m/p1.png.
        draft.removeReference(Kind::image, 0);
        QCOMPARE(draft.imagePaths.first(), QString("/m/p1.png"));
        // Indexes count from 0 and tags from 1: index 2 gives @Video3.
        QCOMPARE(SeedanceRules::tag(Kind::image, 0), QString("@Image1"));
        QCOMPARE(SeedanceRules::tag(Kind::video, 2), QString("@Video3"));
        QCOMPARE(SeedanceRules::tag(Kind::audio, 0), QString("@Audio1"));

        draft.resolution = "4k";
        // The fast tier does not keep 4k, so the switch lowers it to 720p.
        draft.setTier("fast");
        QCOMPARE(draft.resolution, QString("720p"));
        // Going back does not restore the 4k; the earlier choice is not remembered.
        draft.setTier("standard");
        QCOMPARE(draft.resolution, QString("720p"));
        // A resolution that the fast tier does have passes through the switch unchanged.
        draft.resolution = "480p";
        draft.setTier("fast");
        QCOMPARE(draft.resolution, QString("480p"));
        // The duration is a Json value because it is either the text "auto" or a number of
        // seconds; the number alone gets a unit.
        QCOMPARE(SeedanceRules::durationLabel(Json("auto")), QString("auto"));
        QCOMPARE(SeedanceRules::durationLabel(Json(15)), QString("15s"));
        QCOMPARE(SeedanceRules::durationOptions().size(), 13);
    }

    void seedanceRefusals_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<int>("images");
        QTest::addColumn<int>("videos");
        QTest::addColumn<int>("audios");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty description")
            << "" << 1 << 0 << 0 << "请填写画面 / 分镜描述（可用 @Image1 @Video1 @Audio1）";
        // Audio does not count as a visual reference, so even two files are refused. The next two
        // rows show that one video or one image is enough.
        QTest::newRow("audio alone") << "x" << 0 << 0 << 2 << "至少选择 1 张参考图或 1 段参考视频";
        QTest::newRow("video alone") << "x" << 0 << 1 << 0 << "";
        QTest::newRow("image alone") << "x" << 1 << 0 << 0 << "";
    }
    void seedanceRefusals()
    {
        QFETCH(QString, prompt);
        QFETCH(int, images);
        QFETCH(int, videos);
        QFETCH(int, audios);
        QFETCH(QString, expected);
        SeedanceDraft draft;
        draft.imagePaths = paths(images, "/i");
        draft.videoPaths = paths(videos, "/v");
        draft.audioPaths = paths(audios, "/a");
        QCOMPARE(draft.runRefusal(prompt).value_or(QString()), expected);
    }

    void seedanceRestore_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("tier");
        // Holds the dumped JSON, so the number 20 and the quoted text "auto" can be told apart.
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<QString>("firstLabel");
        // Unlike the img2video draft, a stored number is not moved to another value here: 20 stays
        // 20.
        QTest::newRow("sound missing is on, duration 20 kept")
            << QByteArray(R"({"tier":"fast","duration":20,"resolution":"480p"})") << "fast"
            << "20"
            << "480p" << true << "";
        QTest::newRow("sound false") << QByteArray(R"({"generateAudio":false,"duration":"auto"})") << "standard"
                                     << "\"auto\""
                                     << "720p" << false << "";
        // Sound goes off for a real false; the number 0 is not a boolean and leaves it on. The
        // missing duration becomes 15.
        QTest::newRow("fast without 4k") << QByteArray(R"({"tier":"fast","resolution":"4k","generateAudio":0})")
                                         << "fast"
                                         << "15"
                                         << "720p" << true << "";
        // The label of a result made from an old record is the bare "10", without the unit that
        // durationLabel() adds.
        QTest::newRow("legacy single video")
            << QByteArray(R"({"videoUrl":"/media/v.mp4","duration":10,"imagePaths":["","/p.png"]})") << "standard"
            << "10"
            << "720p" << true << "10";
        QTest::newRow("results list") << QByteArray(R"({"results":[{"id":"x","durationLabel":"auto","videoUrl":"u"}]})")
                                      << "standard"
                                      << "15"
                                      << "720p" << true << "auto";
    }
    void seedanceRestore()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, tier);
        QFETCH(QString, duration);
        QFETCH(QString, resolution);
        QFETCH(bool, sound);
        QFETCH(QString, firstLabel);
        SeedanceDraft draft;
        draft.restore(*json::parse(payload), std::nullopt, 1000);
        QCOMPARE(draft.tier, tier);
        QCOMPARE(QString::fromStdString(draft.duration.dump()), duration);
        QCOMPARE(draft.resolution, resolution);
        QCOMPARE(draft.generateAudio, sound);
        // A draft without results is compared as an empty label, which avoids calling first() on
        // an empty list.
        QCOMPARE(draft.results.isEmpty() ? QString() : draft.results.first().durationLabel, firstLabel);
        if (!draft.results.isEmpty() && draft.results.first().id == "legacy-1") {
            // The stored image list begins with an empty path, which is skipped: the poster is the
            // first image that has a path.
            QCOMPARE(draft.results.first().posterPath.value_or(""), QString("/p.png"));
            // An old record has no time for its video, so the last argument of restore() is used.
            QCOMPARE(draft.results.first().createdAt, 1000);
            QVERIFY(!draft.results.first().note);
        }
        QCOMPARE(draft.prompt, SeedanceDraft::samplePrompt());
        QCOMPARE(draft.status.value_or(""), QString("已从历史恢复"));
    }

    void seedanceRecordShape()
    {
        SeedanceDraft draft;
        draft.setTier("fast");
        // Assigned as text, and it must still be text in the payload: a reader tells "auto" from
        // seconds by the JSON type.
        draft.duration = "auto";
        draft.generateAudio = false;
        draft.videoPaths = {"/v/1.mp4"};
        QCOMPARE(draft.title(), QString("Seedance · Fast"));
        const Json payload = draft.payload();
        QCOMPARE(keysOf(payload),
                 QStringList({"tier", "duration", "resolution", "aspectRatio", "generateAudio", "prompt", "imagePaths",
                              "videoPaths", "audioPaths", "videoUrl", "localVideoPath", "results"}));
        QVERIFY(payload["duration"].is_string());
        QCOMPARE(payload["generateAudio"].get<bool>(), false);
        SeedanceResult result;
        result.id = "r";
        // All nine keys are expected though id alone was set, so a stored result has the same
        // shape however little is known of it.
        QCOMPARE(keysOf(result.toJson()), QStringList({"id", "tier", "durationLabel", "createdAt", "videoUrl",
                                                       "localVideoPath", "note", "posterPath", "prompt"}));
        // A missing poster is written as null, not left out and not as an empty text.
        QVERIFY(result.toJson()["posterPath"].is_null());
    }
};

QTEST_MAIN(TestVideoModels)
#include "test_video_models.moc"
