/*
 * Drives UgcStudioState, the logic of the studio page without its widgets, against a fake cloud
 * server, and checks what it sends, what it leaves in its fields and what reaches the disk. Each
 * test runs in a new StudioTestWorld with a signed-in account, queues the job answers it wants to
 * differ from the normal ones, and then awaits a stage of storyboard(), stepJobs(), film() or
 * variants(). Answers must be queued before the stage starts. Edits are stored by a delayed save,
 * so tests that read the record wait for it. The closing tests end the state in mid-work and
 * compare page and record before and after.
 */
#include "core/failures.h"
#include "core/local_prefs.h"
#include "features/ugc/ugc_film_stages.h"
#include "features/ugc/ugc_image_address.h"
#include "features/ugc/ugc_locale_stages.h"
#include "features/ugc/ugc_step_stages.h"
#include "features/ugc/ugc_story_stages.h"
#include "features/ugc/ugc_studio_state.h"
#include "services/api_service.h"
#include "services/auth_user_notifier.h"
#include "services/media_cache.h"
#include "services/task_history_store.h"
#include "services/ugc_history_store.h"
#include "support/background_work.h"
#include "support/cloud_fixture.h"
#include "support/coro_test.h"
#include "support/fake_audio_player.h"
#include "support/fake_audio_player_service.h"
#include "support/background_work.h"
#include "support/fake_clock.h"
#include "support/held_file.h"
#include "support/temp_data_root.h"
#include "support/test_clips.h"
#include "support/test_files.h"
#include "utils/api_errors.h"
#include "utils/ffmpeg_bin.h"
#include "studio_test_world.h"
#include "ugc_studio_cloud.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <map>

using testing::FakeAnswer;
using testing::RecordedRequest;

using ugctest::StudioCloud;

namespace {

// The signed-in account of every test. The history folder is derived from it, so stored() and the
// file checks must use the same address as the world.
const QString kEmail = QStringLiteral("kim@example.cn");

// A job record that ended in failure. Without an argument its error is null, which makes the stage
// fall back on its own default text; with one, that text is what the step shows.
Json failedRecord(std::optional<std::string> error = std::nullopt)
{
    Json record = {{"status", "failed"}};
    // The key is present in both cases, with null for no error. Both branches are made Json
    // because the conditional operator needs one common type.
    record["error"] = error ? Json(*error) : Json(nullptr);
    return record;
}

}  // namespace

class TestUgcStudio : public QObject {
    Q_OBJECT

private:
    // Made anew by init() and freed by cleanup(). The states a slot creates are its locals, so
    // they are destroyed before the world they work in.
    std::unique_ptr<ugctest::StudioTestWorld> m_world;

    // The reference holds only until cleanup() frees the world, so it must not be kept beyond the
    // slot.
    StudioCloud& cloud() { return *m_world->studioCloud; }

    // Without an id the state starts a new draft. With an id it begins with restoring set and
    // reads nothing until start() or loadDraft() is called.
    std::unique_ptr<UgcStudioState> newState(std::optional<QString> draft = std::nullopt)
    {
        return m_world->newState(std::move(draft));
    }

    // A copy of the test image as a local material file.
    QString localImage(const QString& name)
    {
        // The bytes are the PNG whatever the name says, also for voice.wav, which is enough for
        // tests that only upload the file or hand it to a fake player. QFile::copy() does not
        // replace an existing file, so using a name twice keeps the first copy.
        const QString path = m_world->media->filePath(name);
        QFile::copy(cloud().png(), path);
        return path;
    }

    // A state with a fusion image and its analysis, and `count` steps of written scripts.
    std::unique_ptr<UgcStudioState> scriptedState(int count, bool localFusion = true)
    {
        // The fields are set directly, as if the earlier stages had run, so a test can begin at
        // the stage it is about without any request having been made. With localFusion false only
        // the address of the fusion image is known, and then no repeat with an upload is possible.
        auto state = newState();
        state->setProductName("保温杯");
        state->modelImageUrl = cloud().url("/media/uploads/m.png");
        state->productImageUrl = cloud().url("/media/uploads/p.png");
        state->fusionImageUrl = cloud().url("/media/gen/fusion.png");
        if (localFusion) {
            state->fusionLocalPath = localImage("fusion.png");
        }
        state->visualAnalysis = "分析";
        for (int i = 0; i < count; ++i) {
            // Texts count from 1 while steps count from 0: step 0 gets 口播 1 and 画面 1. Tests rely
            // on this to tell kept texts from rewritten ones.
            state->storyboard().addStep("veo");
            state->steps.last()->speech = QStringLiteral("口播 %1").arg(i + 1);
            state->steps.last()->visualPrompt = QStringLiteral("画面 %1").arg(i + 1);
        }
        return state;
    }

    // Reads the record through a new store for each call, so it shows what was stored and not what
    // a state holds. It is empty when there is no usable draft under the id.
    std::optional<UgcDraft> stored(const QString& id) { return testing::await(UgcHistoryStore().load(id, kEmail)); }

    // Merging runs the real program, so tests that merge call this first. The other setting, a
    // folder without ffmpeg, is used by mergeGuards().
    static void useRealFfmpeg() { FfmpegBin::overrideProgramDirForTesting(QStringLiteral(CORVANTA_RUNTIME_DIR)); }

    // The draft the state would store now, without its time stamp.
    static QString unstamped(const UgcStudioState& state)
    {
        // The stamp would make two snapshots of an unchanged page differ. Without it, equal text
        // means that no stored field has changed, which is what the closing tests compare.
        Json draft = state.snapshotDraft().toJson();
        draft.erase("updatedAt");
        return QString::fromStdString(draft.dump());
    }

    // The stage named `stage` of the first step (or of the whole page, or of the variant
    // "de"), as its button starts it. A fusion gets its two material images first.
    QCoro::Task<> startStage(UgcStudioState& state, const QString& stage)
    {
        // Every branch hands back the running task without awaiting it. A QCoro task runs up to
        // its first wait as soon as it is called, so the caller may await it or close the state in
        // between.
        if (stage == "fusion") {
            state.setModelImage(localImage("model.png"));
            state.setProductImage(localImage("product.png"));
            return state.storyboard().generateFusion();
        }
        if (stage == "scripts") {
            return state.storyboard().generateScripts();
        }
        if (stage == "first-frame") {
            return state.stepJobs().generateFirstFrame(0);
        }
        if (stage == "step") {
            return state.stepJobs().runVideo(0);
        }
        if (stage == "dub") {
            return state.film().runDub(0);
        }
        if (stage == "merge") {
            return state.film().merge();
        }
        if (stage == "original") {
            return state.film().useOriginalAudio(0);
        }
        if (stage == "locale-scripts") {
            return state.variants().generateSelectedScripts();
        }
        if (stage == "locale-dubs") {
            return state.variants().dubAndMergeSelected();
        }
        if (stage == "locale-merge") {
            return state.variants().mergeFilm("de");
        }
        // The fallthrough case: "locale-step" has no test of its own and arrives here, and so
        // would a misspelt stage name.
        return state.variants().dubOneStep("de", 0);
    }

private Q_SLOTS:
    // Qt calls this before each data row as well, so request counts, job numbers and queued
    // answers start afresh every time. The guard tests expect an empty request list after it.
    void init()
    {
        m_world = std::make_unique<ugctest::StudioTestWorld>(kEmail);
        QVERIFY(m_world->signIn());
    }

    // Also runs after a failed test, so no world is left for the next one.
    void cleanup() { m_world.reset(); }

    // --- fusion and analysis ---------------------------------------------------------

    void fusionRunsUploadsFusionAnalysisInOrder()
    {
        auto state = newState();
        // The name carries spaces and the wish below is blank, which exercises both inputs: the
        // name still passes the guard, and the blank wish is sent as the default 自然融合.
        state->setProductName(" 保温杯 ");
        state->setFusionReq("   ");
        state->setModelImage(localImage("model.png"));
        state->setProductImage(localImage("product.png"));
        QStringList banners;
        // The signal comes more often than the banner changes, so a text is added only when it
        // differs from the last one noted. What remains is the sequence a user would read.
        connect(state.get(), &UgcStudioState::changed, this, [&] {
            if (state->statusLine && (banners.isEmpty() || banners.last() != *state->statusLine)) {
                banners.append(*state->statusLine);
            }
        });
        testing::await(state->storyboard().generateFusion());

        QCOMPARE(state->errorText, std::optional<QString>());
        // Only the AI jobs are listed here, in the order they were submitted. The uploads are
        // counted apart.
        QCOMPARE(cloud().kinds(), QStringList({"fusion", "analyze"}));
        const Json body = *cloud().submits("fusion").first().json;
        QCOMPARE(body.at("fusion_prompt").get<std::string>(), std::string("自然融合"));
        // The first upload of the run is the model picture, so its address ends in image-1.
        QCOMPARE(QString::fromStdString(body.at("model_image_url").get<std::string>()),
                 cloud().url("/media/uploads/image-1"));
        QVERIFY(QFileInfo(*state->fusionLocalPath).fileName().startsWith("fusion-" + state->draftId()));
        QCOMPARE(*state->visualAnalysis, QString("人物与产品光线一致"));
        // The local fusion file exists, so the analysis gets it uploaded, not the loopback address.
        QCOMPARE(cloud().uploads(), 3);
        // Five texts for one click: upload, waiting for the fusion, saving it locally, analysis,
        // and the closing hint. A new or reordered banner has to be entered here.
        QCOMPARE(banners,
                 QStringList(
                     {"上传图片并生成融合图…", "融合图生成中，请稍候…", "融合图已生成，正在保存到本地…", "视觉分析中…",
                      "融合图与视觉分析完成。请用右上角「+ 人物分镜 / + 产品特写」添加分镜，再生成段落脚本。"}));
        QVERIFY(!state->pipelineBusy && !state->fusionBusy);
        // The user is read once for the whole stage, although it ran two jobs.
        QCOMPARE(m_world->cloud->server().countOf("GET", "/api/v1/auth/me"), 1);
        QTRY_VERIFY(stored(state->draftId()).has_value());
    }

    // Each row leaves out one requirement and meets the other, so the message can come from one
    // guard only. The product picture is present in both rows.
    void fusionGuards_data()
    {
        QTest::addColumn<bool>("model");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("no model image") << false << "杯"
                                        << "请先选择模特图和产品/场景图（可从模版库选用）";
        QTest::newRow("blank name") << true << "  "
                                    << "请填写商品名称";
    }
    // A refused stage puts its message into errorText as it stands, not through
    // ApiErrors::friendly(), and submits no job.
    void fusionGuards()
    {
        QFETCH(bool, model);
        QFETCH(QString, name);
        QFETCH(QString, error);
        auto state = newState();
        state->setProductName(name);
        if (model) {
            state->setModelImage(localImage("model.png"));
        }
        state->setProductImage(localImage("product.png"));
        testing::await(state->storyboard().generateFusion());
        QCOMPARE(state->errorText, std::optional<QString>(error));
        QCOMPARE(cloud().kinds(), QStringList());
    }

    // The default texts of failed jobs without an "error", per stage, and where they show.
    void failedJobDefaults_data()
    {
        // The kind does double duty: it names the job whose answer fails and it selects the stage
        // to run. "analyze" has no stage of its own and is reached through the fusion, which
        // succeeds first.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("fusion") << "fusion"
                                << "融合失败";
        QTest::newRow("analysis") << "analyze"
                                  << "视觉分析失败";
        QTest::newRow("scripts") << "scripts"
                                 << "脚本失败";
        QTest::newRow("first frame") << "first-frame"
                                     << "首帧失败";
        QTest::newRow("step video") << "step"
                                    << "视频失败";
        QTest::newRow("dub") << "dub"
                             << "配音失败";
    }
    // Runs each stage with a failure that has no text and looks for the default text at the place
    // where that stage reports errors, the step or the page.
    void failedJobDefaults()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        // Twice: the first-frame and step-video jobs are repeated once with an upload.
        cloud().next(kind, failedRecord());
        cloud().next(kind, failedRecord());
        // The state and the lines below meet the guards of all the stages at once: pictures for
        // the fusion, texts for the frame, a frame for the video, a video and a voice for the dub.
        // Otherwise a refusal would be taken for the job's failure.
        auto state = scriptedState(1);
        state->setModelImage(localImage("model.png"));
        state->setProductImage(localImage("product.png"));
        state->voiceLocalPath = localImage("voice.wav");
        const auto step = state->steps.first();
        step->firstFrameUrl = cloud().url("/media/gen/frame.png");
        step->videoUrl = cloud().url("/media/gen/step.mp4");
        // The analysis is started by the fusion stage, so both kinds take the same call.
        if (kind == "fusion" || kind == "analyze") {
            testing::await(state->storyboard().generateFusion());
        } else if (kind == "scripts") {
            testing::await(state->storyboard().generateScripts());
        } else if (kind == "first-frame") {
            testing::await(state->stepJobs().generateFirstFrame(0));
        } else if (kind == "step") {
            testing::await(state->stepJobs().runVideo(0));
        } else {
            testing::await(state->film().runDub(0));
        }
        // The three step stages write to the step and leave the text unchanged. The others write
        // to the page, and their text goes through friendly().
        const bool stepLevel = kind == "first-frame" || kind == "step" || kind == "dub";
        if (stepLevel) {
            QCOMPARE(step->error, std::optional<QString>(text));
            // A failed first frame leaves the status at first_frame, while a failed video or dub
            // sets it to failed.
            QCOMPARE(step->status, std::optional<QString>(kind == "first-frame" ? "first_frame" : "failed"));
        } else {
            QCOMPARE(state->errorText, std::optional<QString>(ApiErrors::friendly(Failure(text))));
        }
        // Failure must release the busy flags just as success does, or every later stage would be
        // refused.
        QVERIFY(!state->aiBusy());
        // A failed job is refreshed after on the step stages only.
        QCOMPARE(m_world->cloud->server().countOf("GET", "/api/v1/auth/me"), stepLevel ? 1 : 0);
    }

    // A completed job without an image address counts as a failure, and it must not cost the user
    // the earlier fusion image.
    void fusionWithoutImageUrlKeepsTheOldOne()
    {
        cloud().next("fusion", {{"status", "completed"}, {"result", Json::object()}});
        auto state = newState();
        state->setProductName("杯");
        state->setModelImage(localImage("model.png"));
        state->setProductImage(localImage("product.png"));
        state->fusionImageUrl = "https://cdn.example.cn/old.png";
        state->visualAnalysis = "旧分析";
        testing::await(state->storyboard().generateFusion());
        QCOMPARE(state->errorText, std::optional<QString>(ApiErrors::friendly(Failure("未返回融合图 URL"))));
        QCOMPARE(state->fusionImageUrl, std::optional<QString>("https://cdn.example.cn/old.png"));
        // The old analysis stays along with the old image, since the two belong together, and the
        // list of jobs below shows that no new analysis was asked for.
        QCOMPARE(state->visualAnalysis, std::optional<QString>("旧分析"));
        QCOMPARE(cloud().kinds(), QStringList({"fusion"}));
    }

    // The stage has two results and the second fails: the new fusion image is kept and the error
    // is about the analysis alone.
    void emptyAnalysisFailsButKeepsTheFusion()
    {
        cloud().next("analyze", {{"status", "completed"}, {"result", {{"analysis", ""}}}});
        auto state = newState();
        state->setProductName("杯");
        state->setModelImage(localImage("model.png"));
        state->setProductImage(localImage("product.png"));
        testing::await(state->storyboard().generateFusion());
        QCOMPARE(state->errorText, std::optional<QString>(ApiErrors::friendly(Failure("视觉分析结果为空"))));
        QVERIFY(state->fusionImageUrl->contains("/media/gen/fusion-"));
        // The analysis is now set but empty. The script guard below has to treat this like a
        // missing one, so testing only whether the optional holds a value would not do.
        QCOMPARE(state->visualAnalysis, std::optional<QString>(""));
        // A step is added so that the missing analysis is the only thing the script stage can
        // complain about.
        state->storyboard().addStep("veo");
        testing::await(state->storyboard().generateScripts());
        QCOMPARE(state->errorText, std::optional<QString>("请先生成融合图（会自动做视觉分析）"));
    }

    // --- steps and scripts ------------------------------------------------------------

    void addStepCountsAndLabels()
    {
        // Steps are added by model name. The banner counts all of them, and its label is that of
        // the step added last.
        auto state = newState();
        state->storyboard().addStep("veo");
        state->storyboard().addStep("SORA");
        state->storyboard().addStep("sora");
        QCOMPARE(*state->statusLine, QString("已添加「产品特写」（共 3 段）。定好段数后点「生成段落脚本」。"));
        // The model text is kept as it was given, capitals included.
        QCOMPARE(state->steps.at(1)->model, QString("SORA"));
        QVERIFY(!state->steps.at(0)->firstFrameUrl && !state->steps.at(0)->status);
        // Step 0 is marked as working while step 1 is to be removed: any AI work locks the whole
        // list, because running stages address their step by its index.
        state->steps.at(0)->busyVideo = true;
        state->storyboard().removeStep(1);
        QCOMPARE(state->steps.size(), 3);  // locked while AI work runs
        state->steps.at(0)->busyVideo = false;
        state->storyboard().removeStep(1);
        QCOMPARE(state->steps.size(), 2);
    }

    // Follows one script answer into three steps and then the first frames that the stage makes by
    // itself.
    void scriptsRewriteOnlyAnsweredStepsThenFramesOneByOne()
    {
        // Two answers for three steps, and the second is not an object. Only step 0 has a usable
        // entry, so steps 1 and 2 must keep their own texts.
        cloud().next("scripts",
                     {{"status", "completed"},
                      {"result", {{"steps", {{{"speech", "新一"}, {"visualPrompt", "新画一"}}, "not a map"}}}}});
        auto state = scriptedState(3);
        // Leftovers on each step: a video, an earlier frame and a finished status. The new first
        // frames have to replace or drop them.
        state->steps.at(1)->videoUrl = "https://cdn.example.cn/keep.mp4";
        state->steps.at(2)->firstFrameUrl = "https://cdn.example.cn/f3.png";
        state->steps.at(0)->status = "video_ready";
        testing::await(state->storyboard().generateScripts());

        QCOMPARE(state->errorText, std::optional<QString>());
        const Json body = *cloud().submits("scripts").first().json;
        // The request names the model of each step, one entry per step in order. That tells the
        // cloud how many scripts are wanted.
        QCOMPARE(body.at("steps").dump(), std::string(R"([{"model":"veo"},{"model":"veo"},{"model":"veo"}])"));
        QCOMPARE(state->steps.at(0)->speech, QString("新一"));
        QCOMPARE(state->steps.at(0)->visualPrompt, QString("新画一"));
        // The unusable second entry is skipped without an error, and the text given by
        // scriptedState() stays.
        QCOMPARE(state->steps.at(1)->speech, QString("口播 2"));
        QCOMPARE(state->steps.at(1)->videoUrl, std::optional<QString>());  // its new first frame dropped it
        // Every step with texts got a first frame, one after another.
        QCOMPARE(cloud().kinds(), QStringList({"scripts", "first-frame", "first-frame", "first-frame"}));
        // Steps 1 and 2 get new frames too, although their texts are unchanged: the loop covers
        // every step that has texts, not just the rewritten ones.
        for (const auto& step : state->steps) {
            QCOMPARE(step->status, std::optional<QString>("first_frame_ready"));
            QVERIFY(MediaCache::isLocalFile(step->firstFrameLocalPath));
        }
        // File names count steps from 1, so index 2 is saved as -3.
        QVERIFY(QFileInfo(*state->steps.at(2)->firstFrameLocalPath)
                    .fileName()
                    .startsWith("frame-" + state->draftId() + "-3"));
        QCOMPARE(*state->statusLine, QString("首帧已生成。可对单段重新生成首帧，或点「生成本步视频」。"));
        QVERIFY(!state->pipelineBusy);
    }

    // Rows for the two things the script stage asks for before it submits a job: an analysis and
    // at least one step.
    void scriptGuards_data()
    {
        QTest::addColumn<bool>("analysis");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("error");
        QTest::newRow("no analysis") << false << 1 << "请先生成融合图（会自动做视觉分析）";
        QTest::newRow("no steps") << true << 0 << "请先用「+ 人物分镜 / + 产品特写」添加分镜，确定段数后再生成脚本";
    }
    // scriptedState() meets both requirements by default. A row takes one away, either by clearing
    // the analysis or by asking for 0 steps.
    void scriptGuards()
    {
        QFETCH(bool, analysis);
        QFETCH(int, steps);
        QFETCH(QString, error);
        auto state = scriptedState(steps);
        if (!analysis) {
            state->visualAnalysis.reset();
        }
        testing::await(state->storyboard().generateScripts());
        QCOMPARE(state->errorText, std::optional<QString>(error));
        QVERIFY(cloud().kinds().isEmpty());
    }

    // A first frame that fails in the middle of the loop: earlier frames stay, the loop goes
    // on, the failed step says so and the draft is stored with all of it.
    void failedStepInTheMiddleKeepsEarlierResults()
    {
        // Answers are used in the order they are queued, one per job: the first frame succeeds,
        // the second fails, and the third gets the cloud's normal answer.
        cloud().next("first-frame", {{"status", "completed"}, {"result", {{"image_url", "/media/gen/one.png"}}}});
        cloud().next("first-frame", failedRecord("上游生成失败"));
        // No local fusion file here. With one, the failed job would be repeated with an upload,
        // the repeat would use the next answer, and step 2 would end up with a frame.
        auto state = scriptedState(3, false);
        testing::await(state->storyboard().generateScripts());
        QCOMPARE(state->steps.at(0)->status, std::optional<QString>("first_frame_ready"));
        QVERIFY(MediaCache::isLocalFile(state->steps.at(0)->firstFrameLocalPath));
        // The text from the failed record is shown as it came, on the step it belongs to.
        QCOMPARE(state->steps.at(1)->error, std::optional<QString>("上游生成失败"));
        QVERIFY(!state->steps.at(1)->hasFirstFrame());
        QCOMPARE(state->steps.at(2)->status, std::optional<QString>("first_frame_ready"));
        // Saves may also happen while the loop is running, so the wait asks for the frame of the
        // last step. An earlier version of the record would lack it.
        QTRY_VERIFY_WITH_TIMEOUT(stored(state->draftId()) && stored(state->draftId())->steps.size() == 3 &&
                                     stored(state->draftId())->steps.at(2).firstFrameUrl,
                                 5000);
        const UgcDraft draft = *stored(state->draftId());
        // The record has to carry the good frame and the error together, so that a reopened page
        // shows the same mixed result.
        QCOMPARE(draft.steps.at(0).firstFrameLocalPath, state->steps.at(0)->firstFrameLocalPath);
        QCOMPARE(draft.steps.at(1).error, state->steps.at(1)->error);
    }

    // --- first frames and step videos -------------------------------------------------

    void firstFrameRepeat_data()
    {
        // Each row pairs a kind of failure with the number of submits it should lead to. A repeat
        // needs two things: a local fusion file to upload, and a failure that is neither the rate
        // limit nor a busy user.
        QTest::addColumn<QString>("answer");  // "failed", "timeout", "500", "rate"
        QTest::addColumn<bool>("localFusion");
        QTest::addColumn<int>("submits");
        QTest::addColumn<bool>("framed");
        QTest::newRow("failed answer, local fusion: repeated") << "failed" << true << 2 << true;
        QTest::newRow("failed answer, no local fusion: final") << "failed" << false << 1 << false;
        QTest::newRow("server error, local fusion: repeated") << "500" << true << 2 << true;
        QTest::newRow("rate limit: not repeated") << "rate" << true << 1 << false;
        QTest::newRow("busy user: not repeated") << "409" << true << 1 << false;
    }
    // Tells apart the failures that are repeated with an uploaded image from the final ones, and
    // checks what remains on the step in both cases.
    void firstFrameRepeat()
    {
        QFETCH(QString, answer);
        QFETCH(bool, localFusion);
        QFETCH(int, submits);
        QFETCH(bool, framed);
        // next() lets the submit succeed and makes the job's record fail. nextSubmit(), in the
        // other branches, makes the submit itself be refused with an HTTP status.
        if (answer == "failed") {
            cloud().next("first-frame", failedRecord("上游失败"));
        } else if (answer == "500") {
            cloud().nextSubmit("first-frame", FakeAnswer::json({{"detail", "upstream broke"}}, 500));
        } else if (answer == "rate") {
            // The statuses 429 and 409 are about the account and not about the image, so sending
            // another image would not help and the stage gives up after one submit.
            cloud().nextSubmit("first-frame", FakeAnswer::json({{"detail", "rate_limit"}}, 429));
        } else {
            cloud().nextSubmit("first-frame", FakeAnswer::json({{"detail", "user_busy"}}, 409));
        }
        auto state = scriptedState(1, localFusion);
        const auto step = state->steps.first();
        // An older frame is in place, to see whether it survives a failed attempt and is replaced
        // by a successful one.
        step->firstFrameUrl = "https://cdn.example.cn/old-frame.png";
        testing::await(state->stepJobs().generateFirstFrame(0));
        // 2 means the stage went through its repeat, 1 that it took the first failure as final.
        QCOMPARE(cloud().submits("first-frame").size(), submits);
        if (submits == 2) {
            // The repeat sends the freshly uploaded fusion image.
            const QString sent = QString::fromStdString(
                cloud().submits("first-frame").last().json->at("fusion_image_url").get<std::string>());
            QVERIFY2(sent.contains("/media/uploads/image-"), qPrintable(sent));
        }
        // Only one failure was queued, so a repeat meets the normal answer and ends well, and the
        // error of the first attempt must be gone.
        if (framed) {
            QCOMPARE(step->status, std::optional<QString>("first_frame_ready"));
            QCOMPARE(step->error, std::optional<QString>());
            QVERIFY(step->firstFrameUrl->contains("/media/gen/frame-"));
        } else {
            QVERIFY(step->error);
            // The earlier frame stays.
            QCOMPARE(step->firstFrameUrl, std::optional<QString>("https://cdn.example.cn/old-frame.png"));
        }
        QVERIFY(!step->busyFrame);
    }

    // A timeout differs from a failed record: the job may still be running on the server, so a
    // second submit could start the same work twice.
    void jobTimeoutIsNotRepeated()
    {
        cloud().next("first-frame", {{"status", "running"}});
        // This state has a local fusion file, so a repeat would be possible. The single submit
        // therefore shows that the timeout itself rules it out.
        auto state = scriptedState(1);
        testing::await(state->stepJobs().generateFirstFrame(0), 60000);
        QCOMPARE(cloud().submits("first-frame").size(), 1);
        QCOMPARE(state->steps.first()->error, std::optional<QString>(ApiErrors::friendly(Failure("job_timeout"))));
        // The friendly text must still be recognised as a stuck job, because
        // cancelStuckServerJob() clears only the step errors that are.
        QVERIFY(ApiErrors::looksStuck(*state->steps.first()->error));
    }

    // The forced repeat uploads the local source image although its server address would
    // do: the address is a web one, so only the repeat's flag makes the upload. Whichever
    // way the first submit failed, a repeat that succeeds reads the signed-in user again.
    void forcedRepeatUploadsTheLocalSource_data()
    {
        // Two stages times two kinds of failure. Both stages follow the same pattern, but with
        // different sources: the frame is made from the fusion image, the video from the first
        // frame.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fault");  // "failed": a failed record; "500": the submit throws
        QTest::newRow("first frame after a failed record") << "first-frame"
                                                           << "failed";
        QTest::newRow("first frame after a server error") << "first-frame"
                                                          << "500";
        QTest::newRow("step video after a failed record") << "step"
                                                          << "failed";
        QTest::newRow("step video after a server error") << "step"
                                                         << "500";
    }
    // Compares the image address in the first submit with the one in the repeat, where it alone
    // should have changed.
    void forcedRepeatUploadsTheLocalSource()
    {
        QFETCH(QString, kind);
        QFETCH(QString, fault);
        if (fault == "failed") {
            cloud().next(kind, failedRecord("上游失败"));
        } else {
            cloud().nextSubmit(kind, FakeAnswer::json({{"detail", "upstream broke"}}, 500));
        }
        const bool frame = kind == "first-frame";
        auto state = scriptedState(1);
        // Not a loopback address, so UgcImageAddress would normally pass it on even though a local
        // file exists.
        const QString webAddress = "https://cdn.example.cn/source.png";
        const auto step = state->steps.first();
        // For the frame, scriptedState() already supplies the local fusion file. For the video,
        // the step needs both a web address and a local copy of its frame.
        if (frame) {
            state->fusionImageUrl = webAddress;
            testing::await(state->stepJobs().generateFirstFrame(0));
        } else {
            step->firstFrameUrl = webAddress;
            step->firstFrameLocalPath = localImage("frame.png");
            testing::await(state->stepJobs().runVideo(0));
        }
        const char* key = frame ? "fusion_image_url" : "first_frame_url";
        const QList<RecordedRequest> submits = cloud().submits(kind);
        QCOMPARE(submits.size(), 2);
        // The first attempt uses the address as it is. Only the second one carries the uploaded
        // copy, so there is exactly one upload.
        QCOMPARE(QString::fromStdString(submits.first().json->at(key).get<std::string>()), webAddress);
        const QString repeated = QString::fromStdString(submits.last().json->at(key).get<std::string>());
        QVERIFY2(repeated.contains("/media/uploads/image-"), qPrintable(repeated));
        QCOMPARE(cloud().uploads(), 1);
        QCOMPARE(step->error, std::optional<QString>());
        QCOMPARE(step->status, std::optional<QString>(frame ? "first_frame_ready" : "video_ready"));
        QVERIFY(!step->busy());
        // Two attempts, but one read of the user: it belongs to the end of the stage and not to
        // each submit.
        QCOMPARE(m_world->cloud->server().countOf("GET", "/api/v1/auth/me"), 1);
    }

    // The signed-in user is read again after each studio job that ran, and never after a
    // merge or the original-sound choice.
    void userReadAgainAfterEachJob_data()
    {
        // The number of reads follows the number of jobs the stage brings to an end. Scripts give
        // 2, one for the scripts and one for the frame of the single step; merges and the original
        // sound use no AI job and give 0.
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("reads");
        QTest::newRow("fusion with its analysis") << "fusion" << 1;
        QTest::newRow("scripts, then the one first frame") << "scripts" << 2;
        QTest::newRow("first frame") << "first-frame" << 1;
        QTest::newRow("step video") << "step" << 1;
        QTest::newRow("dub") << "dub" << 1;
        QTest::newRow("film merge") << "merge" << 0;
        QTest::newRow("language film merge") << "locale-merge" << 0;
        QTest::newRow("original sound") << "original" << 0;
    }
    // Runs each stage to success from one common setup and then counts the requests for the user.
    void userReadAgainAfterEachJob()
    {
        QFETCH(QString, stage);
        QFETCH(int, reads);
        useRealFfmpeg();
        auto state = scriptedState(2);
        const auto step = state->steps.first();
        step->firstFrameUrl = "https://cdn.example.cn/frame.png";
        step->videoUrl = cloud().url("/media/gen/step.mp4");
        state->voiceLocalPath = localImage("voice.wav");
        // Every step gets a local clip, so the merge finds both of its clips without a download.
        for (const auto& each : state->steps) {
            each->localVideoPath = cloud().clip();
        }
        // Leaves one step, because the script stage makes a frame for each of them. With two steps
        // the count would be 3.
        if (stage == "scripts") {
            state->steps.removeLast();
        } else if (stage == "locale-merge") {
            // The lists of a language variant run parallel to the steps: entry i of the texts, dub
            // addresses and local dubs belongs to step i. The addresses are empty because the
            // local clips are enough.
            UgcLocaleVariant variant{.lang = "de", .status = "scripts_ready"};
            for (int i = 0; i < 2; ++i) {
                variant.speeches.append(QStringLiteral("Sprache %1").arg(i + 1));
                variant.dubVideoUrls.append(std::nullopt);
                variant.localDubPaths.append(cloud().clip());
            }
            state->locales.append({"de", variant});
        } else if (stage == "original") {
            // Without its local file, the original-sound stage really has to download the video.
            // Even then it must not read the user.
            step->localVideoPath.reset();
        }
        testing::await(startStage(*state, stage), 60000);
        // For the stages that expect 0 reads, these checks show that the work was done. A stage
        // refused by a guard would also give 0.
        if (stage == "merge") {
            QVERIFY(MediaCache::isLocalFile(state->mergedUrl));
        } else if (stage == "locale-merge") {
            QVERIFY(MediaCache::isLocalFile(findLocale(state->locales, "de")->mergedUrl));
        } else if (stage == "original") {
            QVERIFY(step->useOriginalAudio);
        }
        QCOMPARE(state->errorText, std::optional<QString>());
        for (const auto& each : state->steps) {
            QCOMPARE(each->error, std::optional<QString>());
        }
        QVERIFY(!state->aiBusy());
        QCOMPARE(m_world->cloud->server().countOf("GET", "/api/v1/auth/me"), reads);
    }

    // The cloud cannot reach an address that points to the user's own machine. A loopback address
    // is therefore replaced by an uploaded copy when there is a local file.
    void imageAddressForTheCloud_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("sent");  // "upload" for an uploaded copy
        QTest::newRow("web address") << "https://cdn.example.cn/f.png" << true << "https://cdn.example.cn/f.png";
        QTest::newRow("loopback, local file") << "http://127.0.0.1:9/f.png" << true << "upload";
        // The host is compared without regard to case, and the rows that follow cover the IPv6 and
        // the all-zero form.
        QTest::newRow("LOCALHOST, local file") << "http://LocalHost:9/f.png" << true << "upload";
        QTest::newRow("[::1], local file") << "http://[::1]:9/f.png" << true << "upload";
        QTest::newRow("0.0.0.0, local file") << "http://0.0.0.0/f.png" << true << "upload";
        // Without a local file there is nothing to upload, so the loopback address is sent on as
        // the last resort.
        QTest::newRow("loopback, no local file") << "http://127.0.0.1:9/f.png" << false << "http://127.0.0.1:9/f.png";
        // With neither a file nor an address, the call throws instead of returning an empty text.
        QTest::newRow("nothing") << "" << false << "";
    }
    // Calls the address helper directly, without a stage around it. "upload" stands for an address
    // whose number is not compared.
    void imageAddressForTheCloud()
    {
        QFETCH(QString, remote);
        QFETCH(bool, local);
        QFETCH(QString, sent);
        auto api = m_world->cloud->container().readShared(apiServiceProvider);
        const std::optional<QString> localPath = local ? std::optional(localImage("f.png")) : std::nullopt;
        try {
            const QString address = testing::await(UgcImageAddress::forApi(api, localPath, remote));
            if (sent == "upload") {
                QVERIFY2(address.contains("/media/uploads/image-"), qPrintable(address));
            } else {
                QCOMPARE(address, sent);
            }
        } catch (const Failure& failure) {
            // Only the row that expects nothing may throw. A Failure in any other row is caught
            // here as well and fails this check.
            QVERIFY(sent.isEmpty());
            QCOMPARE(failure.message(), QString("缺少可用图片（本地与远端都不可用）"));
        }
    }

    // A completed frame job without an address sets the ready status but leaves no frame behind.
    void frameWithoutImageUrlBlocksTheVideo()
    {
        cloud().next("first-frame", {{"status", "completed"}, {"result", Json::object()}});
        auto state = scriptedState(1);
        testing::await(state->stepJobs().generateFirstFrame(0));
        const auto step = state->steps.first();
        QCOMPARE(step->status, std::optional<QString>("first_frame_ready"));
        QCOMPARE(step->error, std::optional<QString>());
        // Status and frame disagree here. The video stage has to go by hasFirstFrame(), and its
        // refusal below shows that it does not trust the status.
        QVERIFY(!step->hasFirstFrame());
        testing::await(state->stepJobs().runVideo(0));
        QCOMPARE(state->errorText, std::optional<QString>("请先生成首帧图"));
    }

    // Checks what is sent for the last of three steps, what replaces the old results, and the note
    // shown during the download.
    void stepVideoBodyAndDownload()
    {
        auto state = scriptedState(3);
        const auto step = state->steps.at(2);
        step->firstFrameUrl = "https://cdn.example.cn/f3.png";
        // A dub belongs to the video it was made from, so a new video must drop this address.
        step->dubVideoUrl = "https://cdn.example.cn/old-dub.mp4";
        // The banner before the stage, compared again at the end: the download note is temporary
        // and must give way to the text that stood there.
        const std::optional<QString> before = state->statusLine;
        QStringList banners;
        connect(state.get(), &UgcStudioState::changed, this, [&] { banners.append(state->statusLine.value_or("")); });
        testing::await(state->stepJobs().runVideo(2));
        const Json body = *cloud().submits("step").first().json;
        // The index is sent counting from 0 and the total as a plain count, so the last of three
        // steps is 2 of 3.
        QCOMPARE(body.at("step_index").get<int>(), 2);
        QCOMPARE(body.at("step_total").get<int>(), 3);
        QCOMPARE(body.at("first_frame_url").get<std::string>(), std::string("https://cdn.example.cn/f3.png"));
        QCOMPARE(step->status, std::optional<QString>("video_ready"));
        // The video is on the disk as well as at its address.
        QVERIFY(step->hasOriginal());
        QVERIFY(QFileInfo(*step->localVideoPath).fileName().startsWith("step-"));
        QCOMPARE(step->dubVideoUrl, std::optional<QString>());
        // The note stood while the download ran and went with it.
        QVERIFY(banners.contains("视频已生成，正在下载到本地…"));
        QCOMPARE(state->statusLine, before);
    }

    // A simulated cloud may complete a video job without an address. Its note, if it has one,
    // becomes the error; otherwise a default text does.
    void stepVideoWithoutAddress_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("error");
        QTest::newRow("note") << "模拟模式，未出片"
                              << "模拟模式，未出片";
        QTest::newRow("no note") << ""
                                 << "无视频 URL（可能是模拟模式）";
    }
    void stepVideoWithoutAddress()
    {
        QFETCH(QString, note);
        QFETCH(QString, error);
        // An empty note is left out of the result altogether, so this row covers the missing key
        // and not an empty text.
        Json result = Json::object();
        if (!note.isEmpty()) {
            result["note"] = note.toStdString();
        }
        cloud().next("step", {{"status", "completed"}, {"result", result}});
        auto state = scriptedState(1);
        const auto step = state->steps.first();
        step->firstFrameUrl = "https://cdn.example.cn/f.png";
        // An old video is present, to show that it is dropped even though no new one came.
        step->videoUrl = "https://cdn.example.cn/old.mp4";
        testing::await(state->stepJobs().runVideo(0));
        QCOMPARE(step->error, std::optional<QString>(error));
        QCOMPARE(step->videoUrl, std::optional<QString>());
        // The status is the one of the job's record. The step shows an error although the job
        // itself did not fail.
        QCOMPARE(step->status, std::optional<QString>("completed"));
    }

    // Every stage with a busy test of its own refuses while another AI action runs.
    void busyTests_data()
    {
        // One row for each stage and its own refusal text. The original sound and the library
        // frame share a text.
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("error");
        QTest::newRow("first frame") << "frame"
                                     << "请等待当前 AI 任务完成后再生成首帧";
        QTest::newRow("step video") << "video"
                                    << "请等待当前 AI 任务完成后再生成本步视频";
        QTest::newRow("dub") << "dub"
                             << "请等待当前 AI 任务完成后再配音";
        QTest::newRow("original sound") << "original"
                                        << "请等待当前 AI 任务完成后再操作";
        QTest::newRow("library frame") << "pick"
                                       << "请等待当前 AI 任务完成后再操作";
    }
    // The work runs on step 0 while the stage is asked for step 1, so the guard has to look at the
    // whole page and not just at its own step.
    void busyTests()
    {
        QFETCH(QString, stage);
        QFETCH(QString, error);
        auto state = scriptedState(2);
        // Voice, frame and video are all present, so no other guard can answer before the busy
        // test does.
        state->voiceLocalPath = localImage("voice.wav");
        state->steps.at(1)->firstFrameUrl = "https://cdn.example.cn/f.png";
        state->steps.at(1)->videoUrl = "https://cdn.example.cn/v.mp4";
        state->steps.at(0)->busyDub = true;  // another step is being dubbed
        QVERIFY(state->aiBusy());
        if (stage == "frame") {
            testing::await(state->stepJobs().generateFirstFrame(1));
        } else if (stage == "video") {
            testing::await(state->stepJobs().runVideo(1));
        } else if (stage == "dub") {
            testing::await(state->film().runDub(1));
        } else if (stage == "original") {
            testing::await(state->film().useOriginalAudio(1));
        } else {
            testing::await(state->stepJobs().pickFirstFrame(1, localImage("pick.png")));
        }
        QCOMPARE(state->errorText, std::optional<QString>(error));
        // Refusal comes before any request, and the status of the step is left as it was.
        QCOMPARE(m_world->cloud->server().requests().size(), 0);
        QCOMPARE(state->steps.at(1)->status, std::optional<QString>());
    }

    // Lists which flags count as AI work. Cancelling, playing the voice and restoring leave the
    // page free to start a stage.
    void aiBusyFlags_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("busy");
        QTest::newRow("pipeline") << "pipeline" << true;
        QTest::newRow("fusion") << "fusion" << true;
        QTest::newRow("variant step") << "locale" << true;
        QTest::newRow("frame") << "frame" << true;
        QTest::newRow("video") << "video" << true;
        QTest::newRow("cancelling is not AI work") << "cancelling" << false;
        QTest::newRow("voice playing is not AI work") << "voice" << false;
        QTest::newRow("restoring is not AI work") << "restoring" << false;
    }
    void aiBusyFlags()
    {
        QFETCH(QString, flag);
        QFETCH(bool, busy);
        auto state = scriptedState(1);
        // Each flag is set from a comparison with the row's name, so exactly one is on and it
        // alone decides the result.
        state->pipelineBusy = flag == "pipeline";
        state->fusionBusy = flag == "fusion";
        if (flag == "locale") {
            state->busyLocaleSteps.insert("ja#0");
        }
        state->steps.first()->busyFrame = flag == "frame";
        state->steps.first()->busyVideo = flag == "video";
        state->cancellingJobs = flag == "cancelling";
        state->voicePlaying = flag == "voice";
        state->restoring = flag == "restoring";
        QCOMPARE(state->aiBusy(), busy);
        // The same call has to bring every kind of AI work to rest, whichever flag was set. In the
        // last three rows there is nothing for it to clear.
        state->clearLocalAiBusy();
        QVERIFY(!state->aiBusy());
    }

    // Three ways of lacking a script. A text of spaces counts as none, and a step with speech but
    // no visual prompt gets a different title.
    void firstFrameWithoutScriptAsks_data()
    {
        QTest::addColumn<QString>("speech");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("agree");
        QTest::newRow("no script, declined") << ""
                                             << "尚未生成段落脚本" << false;
        QTest::newRow("spaces only, agreed") << "  "
                                             << "尚未生成段落脚本" << true;
        QTest::newRow("no visual prompt, agreed") << "有口播"
                                                  << "缺少视觉 Prompt" << true;
    }
    // With no script the stage asks the user. Agreeing runs the script stage for the whole page,
    // declining does nothing.
    void firstFrameWithoutScriptAsks()
    {
        QFETCH(QString, speech);
        QFETCH(QString, title);
        QFETCH(bool, agree);
        auto state = scriptedState(2);
        state->steps.at(1)->speech = speech;
        state->steps.at(1)->visualPrompt = "";
        QStringList asked;
        // The arguments come by value, so they stay valid in the coroutine's frame. The captures
        // live in the lambda, which the state keeps for as long as it may be called.
        state->askQuestion = [&asked, agree](QString t, QString text) -> QCoro::Task<bool> {
            asked << t << text;
            co_return agree;
        };
        testing::await(state->stepJobs().generateFirstFrame(1));
        QCOMPARE(asked.value(0), title);
        QVERIFY(asked.value(1).startsWith("第 2 段"));
        // One question answered yes leads to three jobs: the scripts and then a frame for each of
        // the two steps, not just for the step that was clicked. A no submits nothing.
        QCOMPARE(cloud().kinds(), agree ? QStringList({"scripts", "first-frame", "first-frame"}) : QStringList());
    }

    // Covers the two ways to a first frame without an AI job: a file chosen by the user, and the
    // frame of another step.
    void libraryAndCopiedFirstFrames()
    {
        auto state = scriptedState(2);
        const auto first = state->steps.at(0);
        const auto second = state->steps.at(1);
        // The results of an earlier frame. Choosing another frame must clear them, because they no
        // longer match the picture.
        second->videoUrl = "https://cdn.example.cn/v.mp4";
        second->useOriginalAudio = true;
        second->error = "旧错误";
        // A path that does not exist is refused before the step is changed.
        testing::await(state->stepJobs().pickFirstFrame(1, m_world->media->filePath("gone.png")));
        QCOMPARE(state->errorText, std::optional<QString>("所选文件不存在"));
        QCOMPARE(state->stepJobs().otherFrameCandidates(0), QList<int>());

        testing::await(state->stepJobs().pickFirstFrame(1, localImage("pick.png")));
        // The picked file is copied under a name of the draft's own: the draft id, the step
        // counted from 1, and the name of the source.
        QVERIFY(
            QFileInfo(*second->firstFrameLocalPath).fileName().startsWith("frame-ugc-" + state->draftId() + "-2-pick"));
        QCOMPARE(second->status, std::optional<QString>("first_frame"));
        QVERIFY(!second->videoUrl && !second->useOriginalAudio && !second->error);
        QCOMPARE(*state->statusLine, QString("已为第 2 段选用首帧图"));

        // Candidates are the other steps that have a frame, as indexes from 0. Step 0 is offered
        // step 1; step 1 is offered nothing, as step 0 still has no frame.
        QCOMPARE(state->stepJobs().otherFrameCandidates(0), QList<int>({1}));
        QCOMPARE(state->stepJobs().otherFrameCandidates(1), QList<int>());
        // The picked frame had no web address. One is added here to see that copying takes it
        // along with the local file.
        second->firstFrameUrl = "https://cdn.example.cn/f2.png";
        // The source comes first and the target second, so this copies from step 1 to step 0. The
        // file name below gives them the other way round and from 1: -1-from-2.
        testing::await(state->stepJobs().applyFirstFrameFromStep(1, 0));
        QCOMPARE(first->firstFrameUrl, std::optional<QString>("https://cdn.example.cn/f2.png"));
        QVERIFY(QFileInfo(*first->firstFrameLocalPath)
                    .fileName()
                    .startsWith("frame-ugc-" + state->draftId() + "-1-from-2"));
        QCOMPARE(*state->statusLine, QString("已使用第 2 段首帧作为第 1 段首帧"));
    }

    // --- dubbing, original sound, merge, stuck jobs ------------------------------------

    void dubSendsTheBaseLanguageAndDownloads()
    {
        // Follows one dub from the form's language name to the local file.
        auto state = scriptedState(1);
        // The long name is turned into the short code, so both language fields of the request say
        // zh.
        state->scriptLang = "chinese";
        state->voiceLocalPath = localImage("voice.wav");
        const auto step = state->steps.first();
        // A path without a host. The request has to carry the full address, built on the cloud's
        // base address.
        step->videoUrl = "/media/gen/step.mp4";
        // A finished dub takes the place of the original sound, so this choice must be off
        // afterwards, or the merge would pass over the new dub.
        step->useOriginalAudio = true;
        testing::await(state->film().runDub(0));
        const Json body = *cloud().submits("dub").first().json;
        QCOMPARE(body.at("lang").get<std::string>(), std::string("zh"));
        QCOMPARE(body.at("voice_lang").get<std::string>(), std::string("zh"));
        QCOMPARE(body.at("sync_mode").get<std::string>(), std::string("silence"));
        QCOMPARE(QString::fromStdString(body.at("video_url").get<std::string>()), cloud().url("/media/gen/step.mp4"));
        // The voice exists only as a local file, so it is uploaded first and the request carries
        // the address of the copy.
        QVERIFY(QString::fromStdString(body.at("voice_url").get<std::string>()).contains("/media/uploads/audio-"));
        QCOMPARE(step->status, std::optional<QString>("dubbed"));
        QVERIFY(step->hasDub() && !step->useOriginalAudio);
        QVERIFY(QFileInfo(*step->localDubVideoPath).fileName().contains("-dub-"));
        QCOMPARE(*state->statusLine, QString("配音完成"));
    }

    // Each row leaves out one of the three things a dub needs; the other two are present.
    void dubGuards_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QString>("error");
        QTest::newRow("no video") << "video"
                                  << "请先生成本步视频";
        QTest::newRow("no voice") << "voice"
                                  << "请先选择音色文件，再配音";
        QTest::newRow("blank speech") << "speech"
                                      << "口播文案为空，无法配音";
    }
    void dubGuards()
    {
        QFETCH(QString, missing);
        QFETCH(QString, error);
        auto state = scriptedState(1);
        const auto step = state->steps.first();
        // The missing video is an address that is set but empty, so the guard must look at the
        // text and not only at whether there is a value.
        step->videoUrl = missing == "video" ? std::optional<QString>("") : std::optional<QString>("/media/v.mp4");
        if (missing != "voice") {
            state->voiceLocalPath = localImage("voice.wav");
        }
        if (missing == "speech") {
            step->speech = "  ";
        }
        testing::await(state->film().runDub(0));
        QCOMPARE(state->errorText, std::optional<QString>(error));
        // All three are checked before the voice is uploaded, so a refusal costs no request at
        // all.
        QVERIFY(m_world->cloud->server().requests().isEmpty());
    }

    // A video that exists only on this machine passes the first guard but cannot be dubbed by the
    // cloud, which needs an address.
    void dubOfALocalOnlyVideoIsRefusedAfterTheUpload()
    {
        auto state = scriptedState(1);
        state->voiceLocalPath = localImage("voice.wav");
        const auto step = state->steps.first();
        step->localVideoPath = cloud().clip();
        testing::await(state->film().runDub(0));
        // The error lands on the step and not on the page, since the stage had already begun when
        // it found out. The upload of the voice had been made by then.
        QCOMPARE(step->error, std::optional<QString>("缺少可访问的视频 URL，请重新生成本步视频后再配音"));
        QCOMPARE(cloud().uploads(), 1);
        QVERIFY(cloud().submits("dub").isEmpty());
        QVERIFY(!step->busyDub);
    }

    // The original-sound choice needs a video, downloads it when there is no local file, and may
    // be made again without harm.
    void originalSoundDownloadsAndRepeats()
    {
        auto state = scriptedState(1);
        const auto step = state->steps.first();
        testing::await(state->film().useOriginalAudio(0));
        QCOMPARE(state->errorText, std::optional<QString>("请先生成本步视频，才能使用原音"));
        step->videoUrl = cloud().url("/media/gen/step.mp4");
        step->dubVideoUrl = "https://cdn.example.cn/dub.mp4";
        // The first round downloads the video and keeps its local path. The second finds the file
        // and downloads nothing, which leaves one GET for both rounds.
        for (int round = 0; round < 2; ++round) {
            testing::await(state->film().useOriginalAudio(0));
            QVERIFY(step->useOriginalAudio);
            QCOMPARE(step->status, std::optional<QString>("original_audio"));
            QCOMPARE(*state->statusLine, QString("第 1 段将使用原音，合并时跳过配音"));
            QVERIFY(QFileInfo(*step->localVideoPath).fileName().startsWith("ugc-orig-1"));
        }
        QCOMPARE(m_world->cloud->server().countOf("GET", "/media/gen/step.mp4"), 1);
        // The choice leaves the dub in place and only decides which clip is used, so the user can
        // go back to it.
        QCOMPARE(step->dubVideoUrl, std::optional<QString>("https://cdn.example.cn/dub.mp4"));
        QCOMPARE(m_world->cloud->server().countOf("GET", "/api/v1/auth/me"), 0);
    }

    // The rows run from no steps to no ffmpeg. Steps are given by index from 0, but the messages
    // count from 1, so {1} out of three steps reports 1 and 3 as not ready.
    void mergeGuards_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<QList<int>>("withVideo");
        QTest::addColumn<bool>("ffmpeg");
        QTest::addColumn<QString>("error");
        QTest::newRow("no steps") << 0 << QList<int>() << true << "请先添加分镜并生成本步视频";
        // The only step does have its video. It is the count that refuses the merge.
        QTest::newRow("one step") << 1 << QList<int>({0}) << true << "至少需要 2 段视频才能合并成片";
        QTest::newRow("second not ready")
            << 3 << QList<int>({0, 2}) << true << "请先为各段生成视频后再合并。未就绪：第 2 段";
        QTest::newRow("two not ready") << 3 << QList<int>({1}) << true
                                       << "请先为各段生成视频后再合并。未就绪：第 1、3 段";
        QTest::newRow("no ffmpeg") << 2 << QList<int>({0, 1}) << false
                                   << "未找到自带 ffmpeg。请运行 scripts/ensure-ffmpeg-windows 后重新构建。";
    }
    // All of this is decided before a download or ffmpeg is started, so the pipeline flag is off
    // and the request list is empty.
    void mergeGuards()
    {
        QFETCH(int, steps);
        QFETCH(QList<int>, withVideo);
        QFETCH(bool, ffmpeg);
        QFETCH(QString, error);
        if (ffmpeg) {
            useRealFfmpeg();
        } else {
            // The home folder of the test has no ffmpeg in it, so the lookup fails as it would in
            // an incomplete build.
            FfmpegBin::overrideProgramDirForTesting(m_world->home->home());
        }
        auto state = scriptedState(steps);
        for (int i : withVideo) {
            // The spaces around the address must not make the step count as not ready.
            state->steps.at(i)->videoUrl = " https://cdn.example.cn/v.mp4 ";
        }
        testing::await(state->film().merge());
        QCOMPARE(state->errorText, std::optional<QString>(error));
        QVERIFY(!state->pipelineBusy);
        QVERIFY(m_world->cloud->server().requests().isEmpty());
    }

    // The clip rule: the original with its own sound, else the dub (downloaded when only its
    // address is known), else the step video; a step without any ends the merge.
    void mergeChoosesOneClipPerStep()
    {
        // The three steps are set up for one branch of the rule each: original sound, a dub known
        // by its address, and a plain step video.
        useRealFfmpeg();
        auto state = scriptedState(3);
        const auto original = state->steps.at(0);
        original->useOriginalAudio = true;
        original->videoUrl = cloud().url("/media/gen/orig.mp4");  // its local file was deleted
        original->localVideoPath = m_world->media->filePath("deleted.mp4");
        // A dub is at hand too, but the choice of the original sound must win over it. As the
        // local video is gone, it has to be downloaded again.
        original->localDubVideoPath = cloud().clip();
        const auto dubbed = state->steps.at(1);
        // This step has no step video at all, only the address of a dub. After the merge hasDub()
        // shows that the file was fetched and its path stored.
        dubbed->dubVideoUrl = cloud().url("/media/gen/dub.mp4");
        const auto plain = state->steps.at(2);
        plain->localVideoPath = cloud().clip();
        testing::await(state->film().merge(), 60000);
        QCOMPARE(state->errorText, std::optional<QString>());
        QVERIFY(QFileInfo(*original->localVideoPath).fileName().contains("-orig-"));
        // Collected before the check, so a failure says whether the download broke or the path was
        // never set.
        const QString why = dubbed->error.value_or("no error") + " " + dubbed->localDubVideoPath.value_or("no path");
        QVERIFY2(dubbed->hasDub(), why.toUtf8().constData());
        QVERIFY(MediaCache::isLocalFile(state->mergedUrl));
        QCOMPARE(*state->statusLine, QString("成片合并完成（") + *state->mergedUrl + "）");
        // The finished file is examined too, since a merge could report success and still lose the
        // sound or the picture.
        const testing::ClipInfo film = testing::probeClip(*state->mergedUrl);
        QVERIFY(film.hasVideo && film.hasAudio);
        QVERIFY2(film.durationSec > 1.2, qPrintable(QString::number(film.durationSec)));
        QVERIFY(!state->pipelineBusy);
    }

    // A step whose address is known passes the guard, but its clip may fail to arrive later, when
    // the merge is already running.
    void mergeStopsAtAStepWhoseVideoNoLongerDownloads()
    {
        useRealFfmpeg();
        cloud().missing("/media/gen/gone.mp4");
        auto state = scriptedState(2);
        state->steps.at(0)->localVideoPath = cloud().clip();
        state->steps.at(1)->videoUrl = cloud().url("/media/gen/gone.mp4");
        // The film of an earlier merge. It must still be there after the failed one.
        state->mergedUrl = "/old/film.mp4";
        testing::await(state->film().merge());
        QCOMPARE(state->errorText, std::optional<QString>("第 2 段没有可用视频（配音或原视频）"));
        // The reason of the failed download is kept on the step, while the page names the step
        // that stopped the merge.
        QVERIFY(state->steps.at(1)->error->startsWith("视频已生成，但本地下载失败："));
        QCOMPARE(state->mergedUrl, std::optional<QString>("/old/film.mp4"));
        QVERIFY(!state->pipelineBusy);
    }

    // The count is what the server reports as cancelled. The value -1 stands for a request that
    // fails with status 500.
    void cancelStuckJobs_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("banner");
        QTest::newRow("two cancelled") << 2 << true << "已取消 2 个卡住的任务，积分已退回，可以继续。";
        QTest::newRow("none held") << 0 << true << "没有占用中的服务器任务，本页占用已解除，可以继续。";
        QTest::newRow("not confirmed") << 0 << false << "";
        QTest::newRow("cancel fails") << -1 << true << "";
    }
    // Frees the page from jobs that no longer end. The user is asked first, then the server
    // cancels, and the busy flags of the page are cleared even when the server fails.
    void cancelStuckJobs()
    {
        QFETCH(int, count);
        QFETCH(bool, confirm);
        QFETCH(QString, banner);
        m_world->cloud->server().on("POST", "/api/v1/ai/jobs/cancel-active",
                                    count < 0 ? FakeAnswer::json({{"detail", "boom"}}, 500)
                                              : FakeAnswer::json({{"count", count}}));
        auto state = scriptedState(2);
        state->pipelineBusy = true;
        state->steps.at(0)->busyVideo = true;
        // One step carries the stuck-job text and the other an ordinary failure. Only the first
        // kind may be cleared.
        state->steps.at(0)->error = ApiErrors::friendly(Failure("job_timeout"));
        state->steps.at(1)->error = "视频失败";
        state->errorText = "旧错误";
        state->askCancelStuckJobs = [confirm]() -> QCoro::Task<bool> { co_return confirm; };
        testing::await(state->film().cancelStuckServerJob());
        QVERIFY(!state->cancellingJobs);
        // Saying no changes nothing: the page stays busy and no request is made, so the checks
        // further down do not apply.
        if (!confirm) {
            QVERIFY(state->aiBusy());
            QCOMPARE(m_world->cloud->server().countOf("POST", "/api/v1/ai/jobs/cancel-active"), 0);
            return;
        }
        // Holds after a failed request as well. The page must not stay locked because the server
        // could not be reached.
        QVERIFY(!state->aiBusy());
        if (count < 0) {
            // The message is made of a fixed beginning, the reason, and a fixed end that tells the
            // user the page has been freed.
            QVERIFY(state->errorText->startsWith("取消服务器任务失败："));
            QVERIFY(state->errorText->endsWith("。已先解除本页占用；若仍提示进行中，请稍后重试。"));
            // The jobs may still be held on the server, so the stuck-job text stays on the step
            // and the user can try again.
            QVERIFY(state->steps.at(0)->error);
        } else {
            QCOMPARE(state->errorText, std::optional<QString>());
            QCOMPARE(*state->statusLine, banner);
            QCOMPARE(state->steps.at(0)->error, std::optional<QString>());
            QCOMPARE(state->steps.at(1)->error, std::optional<QString>("视频失败"));
            // Cancelling gives credits back, so the user is read again to show the new balance.
            QCOMPARE(m_world->cloud->server().countOf("GET", "/api/v1/auth/me"), 1);
        }
    }

    // One call both starts and stops the sample, so voicePlaying has to follow the player when the
    // sound ends by itself.
    void voicePreviewPlaysOnceAndStops()
    {
        // Declared before the state, so it outlives the state that plays through it.
        testing::FakeAudioPlayerService players;
        auto state = newState();
        testing::await(state->toggleVoicePreview());  // no sample yet: nothing
        QCOMPARE(players.lastPlayer()->playedFiles, QStringList());
        const QString voice = localImage("voice.wav");
        state->setVoiceSample(voice);
        testing::await(state->toggleVoicePreview());
        QVERIFY(state->voicePlaying);
        QCOMPARE(players.lastPlayer()->playedFiles, QStringList({voice}));
        // The sample ends on its own. Without the flag falling here, the next call would be taken
        // for a stop.
        players.lastPlayer()->finish();
        QVERIFY(!state->voicePlaying);
        testing::await(state->toggleVoicePreview());
        // The player may have been stopped before, so only the difference that the new sample
        // makes is compared.
        const int stops = players.lastPlayer()->stopCount;
        state->setVoiceSample(localImage("other.wav"));  // a new pick stops the old sample first
        QCOMPARE(players.lastPlayer()->stopCount, stops + 1);
        QVERIFY(!state->voicePlaying);
    }

    // --- restore, backfill, autosave --------------------------------------------------

    void newPageStoresNothingUntilItHoldsSomething()
    {
        // Opening the page and leaving it again must not fill the history with empty tasks.
        auto state = newState();
        const QString id = state->draftId();
        QVERIFY(id.startsWith("ugc-"));
        state->setVoiceSample(localImage("voice.wav"));  // a voice alone does not count
        // Closing writes pending work, which makes it the strictest test: even then a page without
        // content leaves no record.
        state->close();
        testing::settleBackgroundWork();
        QVERIFY(!stored(id));

        auto typed = newState();
        QSignalSpy spy(typed.get(), &UgcStudioState::changed);
        // Edits as a user types them. Each one leaves a save pending, and the record appears only
        // when the delay has run out.
        for (const char* text : {"保", "保温", "保温杯 "}) {
            typed->setProductName(text);
            QVERIFY(typed->autosavePending());
        }
        QTRY_VERIFY_WITH_TIMEOUT(stored(typed->draftId()).has_value(), 3000);
        const UgcDraft draft = *stored(typed->draftId());
        // The title is trimmed for the list, while the field itself keeps the space the user
        // typed.
        QCOMPARE(draft.title, QString("保温杯"));
        QCOMPARE(draft.productName, QString("保温杯 "));
        // One file in the folder, from the second page. The first page left nothing under any
        // name.
        QCOMPARE(QDir(TaskHistoryStore::historyDir(kEmail)).entryList(QDir::Files).size(), 1);
    }

    // Each edit starts the 700 ms wait again, so a burst of edits ends in one write.
    void autosaveBurstWritesOnce()
    {
        auto state = newState();
        state->setProductName("杯");
        QTRY_VERIFY_WITH_TIMEOUT(stored(state->draftId()).has_value(), 3000);
        QVERIFY(!state->autosavePending());
        // Lets the first write finish completely, so that the stamp read next is its final one.
        testing::settleBackgroundWork();
        const qint64 firstUpdate = stored(state->draftId())->updatedAt;
        // The stamp in the record comes from this clock, which only moves when it is told to. A
        // second write can thus be recognised by a stamp exactly 1000 later. The save delay runs
        // down by itself.
        m_world->clock->advance(1000);
        // Five edits, each once over 200 of the 700 ms since the one before have gone: together
        // they span over 700 ms, and still only the last one ends in a write.
        for (int i = 0; i < 5; ++i) {
            state->setProductDesc(QString("描述 %1").arg(i));
            // Over 600 ms left straight after the edit shows that the wait began again. Without a
            // restart it would go on from under 500.
            QVERIFY2(state->autosaveRemainingMs() > 600, qPrintable(QString::number(state->autosaveRemainingMs())));
            QTRY_VERIFY_WITH_TIMEOUT(state->autosaveRemainingMs() < 500, 3000);
            // Five rounds of over 200 ms come to more than 1000 ms, longer than the delay, so an
            // edit that failed to restart the wait would have let a write through by now.
            QCOMPARE(stored(state->draftId())->updatedAt, firstUpdate);  // still the first write
        }
        QTRY_VERIFY_WITH_TIMEOUT(stored(state->draftId())->productDesc == "描述 4", 3000);
        // One step of the clock and one new stamp: the write took place after the burst.
        QCOMPARE(stored(state->draftId())->updatedAt, firstUpdate + 1000);
        QVERIFY(!state->autosavePending());
        testing::settleBackgroundWork();
        // Read again once all background work is done, in case a late write had brought back an
        // older text.
        QCOMPARE(stored(state->draftId())->productDesc, QString("描述 4"));
    }

    // Leaving the page must not lose the edits that are still waiting for their save.
    void closeWritesTheLatestEdit()
    {
        auto state = newState();
        state->setProductName("杯");
        state->storyboard().addStep("sora");
        state->setProductDesc("最后一笔");
        // Taken now, because the state no longer exists when the record is looked up.
        const QString id = state->draftId();
        state.reset();  // closes within the 700 ms
        QTRY_VERIFY_WITH_TIMEOUT(stored(id) && stored(id)->productDesc == "最后一笔", 3000);
        QCOMPARE(stored(id)->steps.size(), 1);
    }

    // Saves a draft with gaps and old spellings, restores it, lets the missing images come back,
    // and compares a second restore with the first.
    void restoreBringsBackEveryField()
    {
        UgcDraft draft;
        draft.id = TaskHistoryStore::newId(TaskModule::ugc);
        draft.createdAt = 1234;
        draft.title = "新任务";
        draft.productName = "保温杯";
        draft.productDesc = "描述";
        // An empty wish is filled with the default on restoring, and the long language name below
        // becomes its short code, ja.
        draft.fusionReq = "";
        draft.scriptLang = "japanese";
        draft.modelLocalPath = "/m.png";
        draft.fusionImageUrl = cloud().url("/media/gen/fusion.png");
        // The path leads to a file that no longer exists, while the address still works. This is
        // the case in which the restore downloads the image again.
        draft.fusionLocalPath = m_world->media->filePath("deleted-fusion.png");
        draft.visualAnalysis = "分析";
        draft.mergedUrl = "/film.mp4";
        UgcDraftStep step;
        step.speech = "口播";
        step.firstFrameUrl = cloud().url("/media/gen/frame.png");
        step.firstFrameLocalPath = m_world->media->filePath("deleted-frame.png");
        step.status = "video";
        // The second step is empty and has to come back as a step all the same, or the indexes of
        // the others would shift.
        draft.steps = {step, UgcDraftStep{}};
        // Three variants, one of them in the draft's own language. It stays in the list but is not
        // selected for translation, so the selection holds de and fr only.
        draft.setLocale("ja", UgcLocaleVariant{.lang = "ja"});
        draft.setLocale("de", UgcLocaleVariant{.lang = "de"});
        draft.setLocale("fr", UgcLocaleVariant{.lang = "fr"});
        testing::await(UgcHistoryStore().save(draft, kEmail));
        // Saving sets the stamp, so it is read back from the record. It is the mark against which
        // the later save is measured.
        const qint64 savedAt = stored(draft.id)->updatedAt;

        auto state = newState(draft.id);
        // Set from the start because an id was given, before anything has been read. It keeps an
        // unfilled page from being taken for the draft.
        QVERIFY(state->restoring);
        state->start();
        QTRY_VERIFY(!state->restoring);
        QCOMPARE(state->draftId(), draft.id);
        QCOMPARE(state->createdAt, qint64(1234));
        QCOMPARE(state->fusionReq(), QString("自然融合"));
        QCOMPARE(state->scriptLang, QString("ja"));
        QCOMPARE(state->selectedLocales, QStringList({"de", "fr"}));
        QCOMPARE(state->locales.size(), 3);
        QCOMPARE(state->steps.size(), 2);
        QCOMPARE(state->steps.at(0)->status, std::optional<QString>("video"));
        // The restored status "video" is a text from an earlier session and must not make the page
        // believe a job is running.
        QVERIFY(!state->aiBusy());
        // The draft had no banner stored, so the page makes one from the title in the record.
        QCOMPARE(*state->statusLine, QString("已恢复「新任务」。可继续编辑。"));
        // The deleted images come back from their addresses, and the draft is stored again.
        QTRY_VERIFY(MediaCache::isLocalFile(state->steps.at(0)->firstFrameLocalPath));
        QVERIFY(QFileInfo(*state->steps.at(0)->firstFrameLocalPath).fileName().startsWith("frame-" + draft.id + "-1"));
        QVERIFY(QFileInfo(*state->fusionLocalPath).fileName().startsWith("fusion-" + draft.id));
        // Moves the clock so that the save caused by the downloads gets a later stamp than the
        // first one.
        m_world->clock->advance(10);
        QTRY_VERIFY_WITH_TIMEOUT(stored(draft.id)->updatedAt > savedAt, 3000);
        const UgcDraft again = *stored(draft.id);
        // The title is worked out again at each save: the product name now takes the place of the
        // old 新任务.
        QCOMPARE(again.title, QString("保温杯"));
        QCOMPARE(again.steps.at(0).firstFrameLocalPath, state->steps.at(0)->firstFrameLocalPath);

        // A fresh state over the stored draft holds the same values.
        auto fresh = newState(draft.id);
        fresh->start();
        QTRY_VERIFY(!fresh->restoring);
        QCOMPARE(fresh->statusLine, again.statusLine);
        // The stamp and the banner are taken out, since they belong to the moment and not to the
        // work. Everything else must survive another round through the disk unchanged.
        Json a = fresh->snapshotDraft().toJson();
        Json b = state->snapshotDraft().toJson();
        a.erase("updatedAt");
        b.erase("updatedAt");
        a.erase("statusLine");
        b.erase("statusLine");
        QCOMPARE(QString::fromStdString(a.dump()), QString::fromStdString(b.dump()));
    }

    // Two edges: a banner stored with the draft is shown as it is in place of the usual restored
    // text, and an id without a record gives an error that names the id.
    void restoreEdges_data()
    {
        QTest::addColumn<QString>("statusLine");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QString>("error");
        QTest::newRow("stored banner") << "融合图生成中，请稍候…" << true << "融合图生成中，请稍候…"
                                       << "";
        QTest::newRow("missing draft") << "" << false << ""
                                       << "找不到历史任务：";
    }
    // Only the first row saves its draft. In both rows the state keeps the id it was opened with.
    void restoreEdges()
    {
        QFETCH(QString, statusLine);
        QFETCH(bool, exists);
        QFETCH(QString, banner);
        QFETCH(QString, error);
        UgcDraft draft;
        draft.id = TaskHistoryStore::newId(TaskModule::ugc);
        draft.statusLine = statusLine;
        if (exists) {
            testing::await(UgcHistoryStore().save(draft, kEmail));
        }
        auto state = newState(draft.id);
        state->start();
        QTRY_VERIFY(!state->restoring);
        QCOMPARE(state->statusLine.value_or(""), banner);
        QCOMPARE(state->errorText.value_or(""), error.isEmpty() ? "" : error + draft.id);
        QCOMPARE(state->draftId(), draft.id);
    }

    // A page that closes before its draft has been read holds almost nothing. Saving it would
    // replace the full record with an empty one.
    void closingDuringRestoreStoresNothing()
    {
        UgcDraft draft;
        draft.id = TaskHistoryStore::newId(TaskModule::ugc);
        draft.productName = "杯";
        testing::await(UgcHistoryStore().save(draft, kEmail));
        const QString file = TaskHistoryStore::historyDir(kEmail) + "/" + draft.id + ".json";
        // The bytes of the file are kept, both to let the reader go on and to prove at the end
        // that nobody wrote.
        const QByteArray before = testing::readFile(file);
        // The page closes while the draft's read waits on the disk.
        testing::HeldFile held(file);
        QVERIFY(held.isHeld());
        auto state = newState(draft.id);
        // loadDraft() is called directly because the test needs its task, to run it to the end
        // after the close.
        QCoro::Task<> restore = state->loadDraft(draft.id);
        // The read has begun and is blocked, which is the very moment the test wants.
        QTRY_VERIFY(held.readerWaiting());
        // An edit during the restore would normally ask for a save. After the close none may be
        // pending.
        state->setProductName("别的");
        state->close();
        QVERIFY(!state->autosavePending());
        held.release(before);
        // The read now succeeds with a valid draft, so nothing but the close can keep it from
        // filling the page.
        QVERIFY(testing::runFor(std::move(restore), 5000));
        testing::settleBackgroundWork();
        QCOMPARE(testing::readFile(file), before);
        // Nothing of the read reached the closed page.
        QVERIFY(state->restoring);
        QCOMPARE(state->productName(), QString("别的"));
        // The banner of the unfinished restore still stands, and no error is shown for a page that
        // is gone.
        QCOMPARE(state->statusLine, std::optional<QString>("正在恢复历史任务…"));
        QCOMPARE(state->errorText, std::optional<QString>());
    }

    // The page closes while the restore's backfill still downloads an image: the download's
    // end touches nothing, and only the save on close is written.
    void closingDuringTheBackfillTouchesNothing_data()
    {
        // The restore fetches two kinds of image, and either of them may be the one still under
        // way.
        QTest::addColumn<bool>("fusion");  // the fusion image, else the second step's first frame
        QTest::newRow("fusion image") << true;
        QTest::newRow("first frame") << false;
    }
    // Just one image lacks its local file, so a single download runs and the test knows which one
    // it closes on.
    void closingDuringTheBackfillTouchesNothing()
    {
        QFETCH(bool, fusion);
        const QString late = fusion ? "/media/gen/late-fusion.png" : "/media/gen/late-frame.png";
        // The delay of 300 ms leaves time to close the page between the request and its answer.
        m_world->cloud->server().on("GET", late, FakeAnswer::file(cloud().png(), "image/png").delayed(300));
        UgcDraft draft;
        draft.id = TaskHistoryStore::newId(TaskModule::ugc);
        draft.productName = "杯";
        draft.fusionImageUrl = cloud().url(fusion ? late : "/media/gen/fusion.png");
        draft.fusionLocalPath = fusion ? m_world->media->filePath("gone-fusion.png") : localImage("fusion.png");
        // The first step has its frame, so the late one belongs to the second step and its index
        // is checked as well.
        UgcDraftStep first;
        first.firstFrameLocalPath = localImage("frame-1.png");
        UgcDraftStep second;
        second.firstFrameUrl = cloud().url(fusion ? "/media/gen/frame-2.png" : late);
        second.firstFrameLocalPath = fusion ? localImage("frame-2.png") : m_world->media->filePath("gone-frame.png");
        draft.steps = {first, second};
        testing::await(UgcHistoryStore().save(draft, kEmail));

        auto state = newState(draft.id);
        // The load ends before the downloads do: the page can be used while the images are still
        // coming in.
        testing::await(state->loadDraft(draft.id));
        QVERIFY(!state->restoring);
        // Waits until the server has seen the request. Closing earlier would only test a download
        // that never began.
        QTRY_COMPARE(m_world->cloud->server().countOf("GET", late), 1);
        const QString atClose = unstamped(*state);
        state->close();
        // Three things have to end before the result counts: the server's answer, its delivery to
        // the client, and the background work that follows it.
        QVERIFY(m_world->cloud->server().waitForAnswersTo("GET", late, 1));
        m_world->cloud->settleAnswers();
        testing::settleBackgroundWork();
        // The path still names the deleted file. A download that wrote to the closed page would
        // have put its own path here.
        QCOMPARE(state->fusionLocalPath, draft.fusionLocalPath);
        QCOMPARE(state->steps.at(1)->firstFrameLocalPath, second.firstFrameLocalPath);
        QVERIFY(!state->autosavePending());
        QCOMPARE(unstamped(*state), atClose);
        // The save made on closing took the page as it stood, so the record also names the old
        // paths, and the images can be fetched at the next restore.
        const std::optional<UgcDraft> written = stored(draft.id);
        QVERIFY(written);
        QCOMPARE(written->fusionLocalPath, draft.fusionLocalPath);
        QCOMPARE(written->steps.at(1).firstFrameLocalPath, second.firstFrameLocalPath);
    }

    // The page closes while a stage waits for its job: the job's end changes nothing on the
    // page, starts nothing more, reads no user and writes nothing after the save on close.
    void closingDuringAStageWaitTouchesNothing_data()
    {
        // The stage is what the test starts and the kind is the job it closes on. They differ
        // where a stage runs several jobs: the analysis is waited for inside the fusion stage.
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("kind");  // the job the page closes on
        QTest::newRow("fusion") << "fusion"
                                << "fusion";
        QTest::newRow("visual analysis") << "fusion"
                                         << "analyze";
        QTest::newRow("scripts") << "scripts"
                                 << "scripts";
        QTest::newRow("first frame") << "first-frame"
                                     << "first-frame";
        QTest::newRow("step video") << "step"
                                    << "step";
        QTest::newRow("dub") << "dub"
                             << "dub";
        QTest::newRow("language scripts") << "locale-scripts"
                                          << "scripts";
        QTest::newRow("language dubs and film") << "locale-dubs"
                                                << "dub";
        QTest::newRow("one language step") << "locale-step"
                                           << "dub";
    }
    // Brings a stage to a waiting job, closes the page, lets the job finish, and compares
    // requests, fields and file with those from before.
    void closingDuringAStageWaitTouchesNothing()
    {
        QFETCH(QString, stage);
        QFETCH(QString, kind);
        // Every job ends at its first read, a moment after it was asked for.
        Json result = {{"image_url", "/media/gen/late.png"},
                       {"video_url", "/media/gen/late.mp4"},
                       {"analysis", "新分析"},
                       {"steps", Json::array({{{"speech", "新口播"}, {"visual_prompt", "新画面"}}})}};
        // One handler answers for every job, with a result that has a field for each stage. The id
        // is taken from the end of the request's path, so the answer always fits the job that was
        // asked about.
        m_world->cloud->server().onHandler("GET", "/api/v1/ai/jobs/*", [result](const RecordedRequest& request) {
            const std::string id = request.path.section('/', -1).toStdString();
            return FakeAnswer::json({{"ok", true}, {"job", {{"id", id}, {"status", "completed"}, {"result", result}}}})
                .delayed(300);
        });
        auto state = scriptedState(1);
        const auto step = state->steps.first();
        step->firstFrameUrl = "https://cdn.example.cn/frame.png";
        step->videoUrl = "https://cdn.example.cn/step.mp4";
        state->voiceLocalPath = localImage("voice.wav");
        // The language stages work on a variant with texts of its own. It is also selected, since
        // two of these stages go by the selection.
        if (stage.startsWith("locale")) {
            UgcLocaleVariant variant{.lang = "de", .status = "scripts_ready"};
            variant.speeches = {"Sprache 1"};
            state->locales.append({"de", variant});
            state->selectedLocales = {"de"};
        }
        if (stage == "fusion") {
            state->fusionLocalPath.reset();
        }
        // The task is kept and not awaited, so that the page can be closed while it waits.
        QCoro::Task<> running = startStage(*state, stage);
        // The page closes once the job of `kind` is being waited for.
        QTRY_VERIFY(cloud().kinds().contains(kind));
        // The fake cloud numbers jobs in the order they are submitted, so the number of jobs so
        // far gives the latest id: job-1 for the fusion, job-2 for the analysis after it.
        const QString job = QStringLiteral("/api/v1/ai/jobs/job-%1").arg(cloud().kinds().size());
        QTRY_COMPARE(m_world->cloud->server().countOf("GET", job), 1);
        QVERIFY(state->aiBusy());
        // All of this is recorded before the close. Whatever differs afterwards was done by a
        // stage that should have stopped.
        const QStringList kinds = cloud().kinds();
        const int uploads = cloud().uploads();
        const int reads = m_world->cloud->server().countOf("GET", "/api/v1/auth/me");
        const std::optional<QString> banner = state->statusLine;
        const std::optional<QString> error = state->errorText;
        const QString atClose = unstamped(*state);
        state->close();
        // The save on closing must be finished before the file is read, as its bytes are the
        // reference for the last check.
        testing::settleBackgroundWork();
        const QString file = TaskHistoryStore::historyDir(kEmail) + "/" + state->draftId() + ".json";
        const QByteArray saved = testing::readFile(file);
        QVERIFY(!saved.isEmpty());

        // The stage has to come to an end and not hang on the closed page. The limit of ten
        // seconds is far above the delay of the answers.
        QVERIFY(testing::runFor(std::move(running), 10000));
        m_world->cloud->settleAnswers();
        testing::settleBackgroundWork();
        QCOMPARE(cloud().kinds(), kinds);
        QCOMPARE(cloud().uploads(), uploads);
        QCOMPARE(m_world->cloud->server().countOf("GET", "/api/v1/auth/me"), reads);
        QCOMPARE(state->statusLine, banner);
        QCOMPARE(state->errorText, error);
        // The busy flags stay as they were at the close. Clearing them would be a change to a page
        // that has ended.
        QVERIFY(state->aiBusy());
        QVERIFY(!state->autosavePending());
        QCOMPARE(unstamped(*state), atClose);
        // Compared byte for byte, so a second write of the same draft with a new stamp would be
        // noticed too.
        QCOMPARE(testing::readFile(file), saved);
    }

    // The page closes while the original-sound choice still downloads the step video.
    void closingDuringTheOriginalSoundDownloadTouchesNothing()
    {
        // No AI job is involved here. The stage waits for a plain download, which has to respect
        // the close in the same way.
        const QString late = "/media/gen/late-step.mp4";
        m_world->cloud->server().on("GET", late, FakeAnswer::file(cloud().clip(), "video/mp4").delayed(300));
        auto state = scriptedState(1);
        const auto step = state->steps.first();
        step->videoUrl = cloud().url(late);
        QCoro::Task<> running = state->film().useOriginalAudio(0);
        QTRY_COMPARE(m_world->cloud->server().countOf("GET", late), 1);
        // The note shown during the download. It is still there at the end, because the stage no
        // longer touches the banner after the close.
        QCOMPARE(*state->statusLine, QString("正在下载原视频以便使用原音…"));
        const QString atClose = unstamped(*state);
        state->close();
        QVERIFY(testing::runFor(std::move(running), 10000));
        testing::settleBackgroundWork();
        QCOMPARE(unstamped(*state), atClose);
        // Neither the path nor the choice is set, although the download itself succeeded.
        QCOMPARE(step->localVideoPath, std::optional<QString>());
        QVERIFY(!step->useOriginalAudio);
        QCOMPARE(*state->statusLine, QString("正在下载原视频以便使用原音…"));
        QCOMPARE(state->errorText, std::optional<QString>());
        QVERIFY(!state->autosavePending());
    }

    // The fusion stage would go on to its analysis as soon as the image is there. After the close,
    // the second job must not be started.
    void closedStateStopsARunningStage()
    {
        m_world->cloud->server().onHandler("GET", "/api/v1/ai/jobs/*", [](const RecordedRequest&) {
            return FakeAnswer::json(
                       {{"ok", true},
                        {"job",
                         {{"id", "x"}, {"status", "completed"}, {"result", {{"image_url", "/media/gen/f.png"}}}}}})
                .delayed(300);
        });
        auto state = newState();
        state->setProductName("杯");
        state->setModelImage(localImage("model.png"));
        state->setProductImage(localImage("product.png"));
        QCoro::Task<> running = state->storyboard().generateFusion();
        // The first read of the job has arrived, so the stage is inside its wait when the page
        // closes.
        QTRY_VERIFY(m_world->cloud->server().countOf("GET", "/api/v1/ai/jobs/job-1") == 1);
        const std::optional<QString> banner = state->statusLine;
        state->close();
        QVERIFY(testing::runFor(std::move(running), 5000));
        // No analysis was submitted, so the closed page cost the user no further job.
        QCOMPARE(m_world->cloud->server().countOf("POST", "/api/v1/ai/ugc/analyze"), 0);
        // The job's answer changed nothing on the closed page.
        QCOMPARE(state->statusLine, banner);
        // The answer did carry an image address, and it was not taken over.
        QCOMPARE(state->fusionImageUrl, std::optional<QString>());
        QVERIFY(state->pipelineBusy);
    }

    // --- nothing stored is lost or written over ------------------------------------------

    void restoreThatCannotUseTheRecordGoesOnUnderANewId_data()
    {
        // Whether the id is kept depends on what might be lost. With no record there is nothing to
        // write over, so the page goes on under the same id; in the other cases it takes a new
        // one.
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("keepsId");
        QTest::newRow("missing record") << "none"
                                        << "找不到历史任务：" << true;
        QTest::newRow("damaged file") << "damaged"
                                      << "找不到历史任务：" << false;
        QTest::newRow("record of another module") << "txt2img"
                                                  << "找不到历史任务：" << false;
        QTest::newRow("history folder fails") << "no folder"
                                              << "恢复历史失败：" << false;
    }
    // Opens an id whose record cannot be used, edits the page and leaves it, then checks that the
    // old file is untouched and the edits are stored.
    void restoreThatCannotUseTheRecordGoesOnUnderANewId()
    {
        QFETCH(QString, kept);
        QFETCH(QString, error);
        QFETCH(bool, keepsId);
        const QString id = TaskHistoryStore::newId(TaskModule::ugc);
        const QString dir = TaskHistoryStore::historyDir(kEmail);
        const QString file = dir + "/" + id + ".json";
        if (kept == "damaged") {
            // The text breaks off in the middle of the object, so the file exists but cannot be
            // parsed.
            testing::writeFile(file, "{\"id\": \"" + id.toUtf8() + "\", \"module\": ");
        } else if (kept == "txt2img") {
            // A sound record under the same id, but from another module. It reads without an error
            // and still must not be taken for a studio draft.
            testing::await(
                TaskHistoryStore().save(TaskHistoryItem(id, TaskModule::txt2img, 1, 2, "一只猫", std::nullopt,
                                                        std::nullopt, 0, Json{{"prompt", "一只猫"}}),
                                        kEmail));
        } else if (kept == "no folder") {
            // A file in the place of the folder makes the access itself fail, which gives a
            // different message from a record that is merely missing.
            QVERIFY(QDir(dir).removeRecursively());
            testing::writeFile(dir, "not a folder");
        }
        // Empty when no file was there, which the checks below use to tell the cases apart.
        const QByteArray before = testing::readFile(file);

        auto state = newState(id);
        state->start();
        QTRY_VERIFY(!state->restoring);
        QVERIFY2(state->errorText && state->errorText->startsWith(error), qPrintable(state->errorText.value_or("")));
        QCOMPARE(state->draftId() == id, keepsId);
        if (kept == "no folder") {
            // Clears the way so that the save below can create the folder. The page was opened
            // while it was blocked, and that is what counts.
            QVERIFY(QFile::remove(dir));
        }
        // Edited and left: the edits go to the page's own id, the record that was there stays.
        state->setProductName("保温杯");
        // Read before the state is destroyed. It is either the old id or the new one, and the
        // edits are expected under it.
        const QString editedId = state->draftId();
        state.reset();
        testing::settleBackgroundWork();
        QTRY_VERIFY(stored(editedId) && stored(editedId)->productName == "保温杯");
        if (!keepsId && !before.isEmpty()) {
            // Opened again and left at once: nothing is written either.
            auto again = newState(id);
            // Opened on the old id a second time and closed without an edit. The page has no
            // content of its own then, so it must add neither a record nor a change.
            again->start();
            QTRY_VERIFY(!again->restoring);
            again.reset();
            testing::settleBackgroundWork();
        }
        if (keepsId) {
            QCOMPARE(editedId, id);
            return;
        }
        // Byte for byte the same after an edited visit and an untouched one, even for the file
        // that cannot be parsed.
        QCOMPARE(testing::readFile(file), before);
        // Nothing moved aside: the history folder holds the old file and the new task only.
        const QStringList files = QDir(TaskHistoryStore::historyDir(kEmail)).entryList(QDir::Files);
        // One file where there was none to keep, otherwise two: the old one and the edited task. A
        // third would come from the second visit or from a backup.
        QCOMPARE(files.size(), before.isEmpty() ? 1 : 2);
    }

    // The user may choose an image while the restore is still fetching the old one. The choice is
    // the newer decision and must win.
    void backfillKeepsAnImageChosenDuringItsDownload()
    {
        testing::FakeCloudServer& server = m_world->cloud->server();
        // A longer delay than in the closing tests, as both images have to be replaced while their
        // downloads are still running.
        server.on("GET", "/media/gen/late-fusion.png", FakeAnswer::file(cloud().png(), "image/png").delayed(1500));
        server.on("GET", "/media/gen/late-frame.png", FakeAnswer::file(cloud().png(), "image/png").delayed(1500));
        UgcDraft draft;
        draft.id = TaskHistoryStore::newId(TaskModule::ugc);
        draft.productName = "杯";
        draft.fusionImageUrl = cloud().url("/media/gen/late-fusion.png");
        draft.fusionLocalPath = m_world->media->filePath("deleted-fusion.png");
        UgcDraftStep step;
        step.speech = "口播";
        step.firstFrameUrl = cloud().url("/media/gen/late-frame.png");
        draft.steps = {step};
        testing::await(UgcHistoryStore().save(draft, kEmail));

        auto state = newState(draft.id);
        state->start();
        // Waits for the request, so that the choice below really falls into the running download
        // and not before it.
        QTRY_VERIFY(server.countOf("GET", "/media/gen/late-fusion.png") == 1);
        const QString fusion = localImage("picked-fusion.png");
        state->setFusionImage(fusion);
        QTRY_VERIFY(server.countOf("GET", "/media/gen/late-frame.png") == 1);
        const QString frame = localImage("picked-frame.png");
        // The fields are set directly here, without a setter that would store the change, so
        // scheduleSave() is called by hand below.
        state->steps.at(0)->firstFrameLocalPath = frame;
        state->steps.at(0)->firstFrameUrl.reset();
        state->scheduleSave();
        QVERIFY(server.waitForAnswersTo("GET", "/media/gen/late-frame.png", 1, 10000));
        testing::settleBackgroundWork();
        // Both downloads have ended, and the paths are still the chosen ones.
        QCOMPARE(state->fusionLocalPath, std::optional<QString>(fusion));
        QCOMPARE(state->steps.at(0)->firstFrameLocalPath, std::optional<QString>(frame));
        QTRY_VERIFY_WITH_TIMEOUT(stored(draft.id)->steps.at(0).firstFrameLocalPath == frame, 3000);
        // After the choice has reached the record, the remaining saves are let through and the
        // record is read once more. A late write must not bring the old image back.
        QTRY_VERIFY(!state->autosavePending());
        testing::settleBackgroundWork();
        QCOMPARE(stored(draft.id)->fusionLocalPath, std::optional<QString>(fusion));
        QCOMPARE(stored(draft.id)->steps.at(0).firstFrameLocalPath, std::optional<QString>(frame));
    }

    // Clearing a stuck job changes the errors and the banner of the draft, so these changes must
    // be stored without any edit by the user.
    void stuckJobCancelStoresItsChanges()
    {
        m_world->cloud->server().on("POST", "/api/v1/ai/jobs/cancel-active", FakeAnswer::json({{"count", 1}}));
        auto state = scriptedState(1);
        state->steps.at(0)->error = ApiErrors::friendly(Failure("job_timeout"));
        state->steps.at(0)->busyVideo = true;
        // Lets the save from the setup run out first, so that the pending save seen after the
        // cancel can only come from the cancel.
        QTRY_VERIFY(!state->autosavePending());
        testing::settleBackgroundWork();
        // Confirms that the error is in the record. Its absence at the end would mean nothing
        // otherwise.
        QVERIFY(stored(state->draftId())->steps.at(0).error);
        state->askCancelStuckJobs = []() -> QCoro::Task<bool> { co_return true; };
        testing::await(state->film().cancelStuckServerJob());
        QCOMPARE(*state->statusLine, QString("已取消 1 个卡住的任务，积分已退回，可以继续。"));
        QVERIFY(state->autosavePending());
        // The banner and the cleared error belong to the same save, so the error is compared only
        // once the banner has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(stored(state->draftId())->statusLine == state->statusLine, 3000);
        QCOMPARE(stored(state->draftId())->steps.at(0).error, std::optional<QString>());
    }
};

QTEST_MAIN(TestUgcStudio)
#include "test_ugc_studio.moc"
