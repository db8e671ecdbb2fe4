// Language variants of the spoken script: the two language loops, the single-step dub, the
// merge of one language, speech edits, preview write-back and restore; and their card.
#include "core/failures.h"
#include "core/local_prefs.h"
#include "features/ugc/ugc_locale_stages.h"
#include "features/ugc/ugc_locale_variant_editor.h"
#include "features/ugc/ugc_locale_variants_card.h"
#include "features/ugc/ugc_media_thumb.h"
#include "features/ugc/ugc_screen.h"
#include "features/ugc/ugc_step_card.h"
#include "features/ugc/ugc_story_stages.h"
#include "features/ugc/ugc_studio_state.h"
#include "models/ugc_langs.h"
#include "services/auth_user_notifier.h"
#include "services/media_cache.h"
#include "services/task_history_store.h"
#include "services/ugc_history_store.h"
#include "support/cloud_fixture.h"
#include "support/background_work.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/temp_data_root.h"
#include "support/test_clips.h"
#include "support/fake_video_player.h"
#include "support/fake_video_player_service.h"
#include "support/ui/hosted_app.h"
#include "utils/api_errors.h"
#include "utils/ffmpeg_bin.h"
#include "studio_test_world.h"
#include "ugc_studio_cloud.h"
#include "widgets/choice_chip.h"
#include "widgets/notice_overlay.h"
#include "widgets/overlay_dialog.h"
#include "widgets/video_preview_dialog.h"

#include "../ui/ui_helpers.h"

#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/app_router.h"
#include "app/corvanta_app.h"

using testing::FakeAnswer;

namespace {

// Drafts are saved and loaded under the same address the world signs in with, so stored() finds
// what the studio saved.
const QString kEmail = QStringLiteral("lin@example.cn");

// Queued with next(), this lets the submit through and makes the job itself fail. A refusal of the
// submit, such as a 429, is queued with nextSubmit() instead.
Json failedRecord(const std::string& error) { return {{"status", "failed"}, {"error", error}}; }

// A script answer with one speech per entry.
Json scriptAnswer(const QStringList& speeches)
{
    // Starts as an array so that an empty list of speeches gives [] and not null.
    Json steps = Json::array();
    for (const QString& speech : speeches) {
        steps.push_back({{"speech", speech.toStdString()}});
    }
    return {{"status", "completed"}, {"result", {{"steps", steps}}}};
}

// Looks only at visible overlays, so a dialog that was closed but still exists does not count. The
// tests poll it both ways: until it gives a preview after opening, and until it gives null after
// closing.
VideoPreviewDialog* shownPreview(QWidget* root)
{
    for (OverlayDialog* dialog : root->findChildren<OverlayDialog*>()) {
        if (dialog->isVisible()) {
            if (auto* preview = qobject_cast<VideoPreviewDialog*>(dialog->box())) {
                return preview;
            }
        }
    }
    return nullptr;
}

// Throws when the key is absent or holds no string, so a field left out of a request fails the
// test and does not pass as an empty text.
QString str(const Json& body, const char* key) { return QString::fromStdString(body.at(key).get<std::string>()); }

// The fake clock whose pause between two languages fails.
class TroubledClock : public testing::FakeClock {
public:
    // Kept as UTF-8 bytes; both the throw and the check of the notice turn it into a QString with
    // fromUtf8.
    static constexpr const char* kText = "本机计时出错";
    QCoro::Task<> delay(qint64 ms) override
    {
        // Only the pause between two scripts fails. Other waits go on to the fake clock, so the
        // script job before the pause can still finish.
        if (ms == UgcLocaleStages::kScriptPauseMs) {
            throw Failure(QString::fromUtf8(kText));
        }
        co_await FakeClock::delay(ms);
    }
};

}  // namespace

// Most tests build a UgcStudioState, call its variant stages directly and compare the requests,
// the state and the stored draft. The last group drives the same stages by clicks in a hosted app.
// Expected errors are run through ApiErrors::friendly, as the studio does, so the tests do not
// depend on its wording.
class TestUgcLocales : public QObject {
    Q_OBJECT

private:
    // Lives from init() to cleanup(). The states and hosted apps are locals of each test, so they
    // end before the clock, the cloud and the data root they work with.
    std::unique_ptr<ugctest::StudioTestWorld> m_world;

    // The scripted studio jobs. The world's `cloud` member is something else: the fixture with the
    // server and the provider container.
    ugctest::StudioCloud& cloud() { return *m_world->studioCloud; }

    // Without a draft id the studio starts empty; with one, start() restores that draft.
    std::unique_ptr<UgcStudioState> newState(std::optional<QString> draft = std::nullopt)
    {
        return m_world->newState(std::move(draft));
    }

    // The copy lands in the media folder of this test, so a test may lose or replace it freely.
    // QFile::copy does not overwrite, so each name can be used once per test.
    QString localCopy(const QString& source, const QString& name)
    {
        const QString path = m_world->media->filePath(name);
        QFile::copy(source, path);
        return path;
    }

    // `count` steps with base speeches; with `videos` each has its video (address and file)
    // and the voice sample is chosen.
    std::unique_ptr<UgcStudioState> storyboard(int count, bool videos = true)
    {
        auto state = newState();
        state->setProductName("保温杯");
        // The description carries a space on each side on purpose:
        // scriptLoopWritesEveryTickedLanguage expects it trimmed in the request.
        state->setProductDesc(" 真空保温 ");
        state->visualAnalysis = "分析";
        for (int i = 0; i < count; ++i) {
            // The models alternate, so step 1 is veo and step 2 is sora; a request that mixes up
            // the order of the steps shows in the model.
            state->storyboard().addStep(i % 2 ? "sora" : "veo");
            const auto step = state->steps.last();
            step->speech = QStringLiteral("Base speech %1").arg(i + 1);
            if (videos) {
                // The address is what a dub request sends, and the local file is the step's own
                // copy. Tests take away one or both to reach the guards.
                step->videoUrl = cloud().url(QStringLiteral("/media/gen/step-%1.mp4").arg(i + 1));
                step->localVideoPath = localCopy(cloud().clip(), QStringLiteral("step-%1.mp4").arg(i + 1));
            }
        }
        if (videos) {
            state->voiceLocalPath = localCopy(cloud().clip(), "voice.m4a");
        }
        return state;
    }

    // Variants of `codes` with every speech written, ticked in that order.
    static void addScripts(UgcStudioState& state, const QStringList& codes)
    {
        // Writes into the state directly, without a submit and without raising the script
        // revision. The steps must be there first, since each variant gets one speech per step,
        // such as "zh speech 2". The dub lists stay empty, so a test that indexes them calls
        // ensureLength() before.
        for (const QString& code : codes) {
            UgcLocaleVariant variant{.lang = code, .status = "scripts_ready"};
            for (int i = 0; i < state.steps.size(); ++i) {
                variant.speeches.append(QStringLiteral("%1 speech %2").arg(code).arg(i + 1));
            }
            state.locales.append({code, variant});
            state.selectedLocales.append(code);
        }
    }

    // Gives a reference into the state's own list. An append to that list may move its entries, so
    // the tests fetch the variant again after a run and do not rely on the earlier reference. A
    // missing variant throws with its code in the text.
    UgcLocaleVariant& variant(UgcStudioState& state, const QString& code)
    {
        UgcLocaleVariant* found = findLocale(state.locales, code);
        if (!found) {
            throw std::runtime_error("no variant " + code.toStdString());
        }
        return *found;
    }

    // Reads the draft back through a store of its own, so it shows what was really saved and not
    // what the state holds; nullopt when there is nothing under this id.
    std::optional<UgcDraft> stored(const QString& id) { return testing::await(UgcHistoryStore().load(id, kEmail)); }

    // The override holds for the whole process, not for one state; the destructor of the world
    // replaces it after the test.
    static void useRealFfmpeg() { FfmpegBin::overrideProgramDirForTesting(QStringLiteral(CORVANTA_RUNTIME_DIR)); }
    // Names a folder that is not created, so the lookup finds no program there. It serves both to
    // make a merge fail and to show that a path runs without one.
    void noFfmpeg() { FfmpegBin::overrideProgramDirForTesting(m_world->media->filePath("no-ffmpeg-here")); }

    // The studio page of draft `id` in the hosted app, once its restore is done; null when
    // it did not come.
    static UgcScreen* openStudio(testing::HostedApp& hosted, const QString& id)
    {
        // The router has its page only once the shell is up, so both the window and the shell are
        // awaited before going anywhere.
        if (!hosted.waitExposed() || !QTest::qWaitFor([&] { return hosted.app().shell() != nullptr; }, 5000)) {
            return nullptr;
        }
        // The id is percent-encoded because it travels as a value in the query part of the route.
        hosted.app().router().go("/ugc?draft=" + QString::fromUtf8(QUrl::toPercentEncoding(id)));
        // The page is taken right after go(), so another kind of page at this point gives null.
        // The restore then has five seconds to end.
        auto* screen = qobject_cast<UgcScreen*>(hosted.app().currentPage());
        if (!screen || !QTest::qWaitFor([screen] { return !screen->state().restoring; }, 5000)) {
            return nullptr;
        }
        return screen;
    }

    // The banners in order while `state` runs.
    static std::shared_ptr<QStringList> recordBanners(UgcStudioState& state)
    {
        // The list is shared by the caller and the slot, so it lives as long as either needs it.
        // The signal also fires for other changes, so a text equal to the last one is skipped: A,
        // A, B, A is recorded as A, B, A. With the state as context the connection ends with it.
        auto banners = std::make_shared<QStringList>();
        QObject::connect(&state, &UgcStudioState::changed, &state, [&state, banners] {
            if (state.statusLine && (banners->isEmpty() || banners->last() != *state.statusLine)) {
                banners->append(*state.statusLine);
            }
        });
        return banners;
    }

private Q_SLOTS:
    // When this fails, Qt Test skips the test function. Signing in also clears the recorded
    // requests, so the later counts of /api/v1/auth/me start at 0.
    void init()
    {
        m_world = std::make_unique<ugctest::StudioTestWorld>(kEmail);
        QVERIFY(m_world->signIn());
    }

    // Runs after a failed test too, so the changed environment and the ffmpeg override do not
    // reach the next one.
    void cleanup() { m_world.reset(); }

    // --- targets and loop ① ---------------------------------------------------------

    void targets_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<QStringList>("targets");
        // A language ticked earlier may become the base later. It stays ticked, but is left out of
        // the targets.
        QTest::newRow("en ticked before it became the base")
            << "en" << QStringList{"zh", "ja", "en"} << QStringList{"zh", "ja"};
        // "cn" and "zh-CN" both stand for zh, which is the base here, so they drop out. "JP"
        // becomes ja and the ja after it is a repeat, which leaves ja and fr in the order of their
        // first tick.
        QTest::newRow("aliases and repeats")
            << "zh" << QStringList{"cn", "JP", "ja", "zh-CN", "fr"} << QStringList{"ja", "fr"};
        QTest::newRow("only the base") << "de" << QStringList{"de"} << QStringList{};
    }
    void targets()
    {
        QFETCH(QString, base);
        QFETCH(QStringList, ticked);
        QFETCH(QStringList, targets);
        auto state = storyboard(1);
        state->setScriptLang(base);
        // Set directly and not through toggleLocale(), so that aliases and repeats get into the
        // list as they are.
        state->selectedLocales = ticked;
        QCOMPARE(state->variants().targets(), targets);
    }

    void scriptLoopWritesEveryTickedLanguage()
    {
        // No videos are needed for this loop: it works from the base speeches alone.
        auto state = storyboard(2, false);
        // The base language is not set here and starts as en, so the tick on en must give neither
        // a submit nor a variant.
        state->selectedLocales = {"zh", "ja", "en"};
        const auto banners = recordBanners(*state);
        testing::await(state->variants().generateSelectedScripts());

        QCOMPARE(state->errorText, std::optional<QString>());
        const auto submits = cloud().submits("scripts");
        QCOMPARE(submits.size(), 2);
        // The languages are asked one after the other in the order of their ticks, and each
        // request carries all steps with their base speeches.
        for (int k = 0; k < 2; ++k) {
            const Json& body = *submits.at(k).json;
            QCOMPARE(str(body, "script_language"), QString(k == 0 ? "zh" : "ja"));
            // Only the speeches are asked for, so the visual prompts of the base storyboard are
            // not written anew.
            QCOMPARE(body.at("speech_only").get<bool>(), true);
            QCOMPARE(str(body, "product_description"), QString("真空保温"));
            QCOMPARE(body.at("steps").size(), size_t(2));
            QCOMPARE(str(body.at("steps").at(1), "model"), QString("sora"));
            QCOMPARE(str(body.at("steps").at(1), "speech"), QString("Base speech 2"));
        }
        for (const QString code : {"zh", "ja"}) {
            UgcLocaleVariant& v = variant(*state, code);
            QCOMPARE(v.status, QString("scripts_ready"));
            QCOMPARE(v.speeches, QStringList({"口播 1", "口播 2"}));
            // The dub lists are brought to the number of steps together with the speeches, so
            // later code can index them by step.
            QCOMPARE(v.localDubPaths.size(), 2);
            // The revision rises once per script written in a session. One run gives 1, while a
            // restored draft begins with no revisions at all.
            QCOMPARE(state->localeScriptRevision.value(code), 1);
        }
        QVERIFY(!findLocale(state->locales, "en"));
        QCOMPARE(*banners, QStringList({"开始生成变体口播文案（仅文案，确认后再配音）…", "变体文案 1/2：中文…",
                                        "变体文案 2/2：日本語…",
                                        "变体文案已生成。请检查并修改后，再点「确认文案并配音合成」。"}));
        QVERIFY(!state->pipelineBusy);
        // One refresh per language that succeeded; a pause after each language.
        QCOMPARE(m_world->cloud->server().countOf("GET", "/api/v1/auth/me"), 2);
        // Two languages give two pauses, so the loop pauses after the last one as well and not
        // just between them.
        QCOMPARE(int(m_world->clock->delays().count(UgcLocaleStages::kScriptPauseMs)), 2);
        // The draft is saved some time after the loop has ended, so the test waits until both
        // variants are in the store.
        QTRY_VERIFY(stored(state->draftId()) && stored(state->draftId())->locales.size() == 2);
        QCOMPARE(stored(state->draftId())->locale("ja")->speeches, QStringList({"口播 1", "口播 2"}));
    }

    void scriptLoopGuards_data()
    {
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("blankSpeech");
        QTest::addColumn<QString>("error");
        // The one tick is on the base language, so the list of ticks is not empty but the list of
        // targets is; the guard goes by the targets.
        QTest::newRow("nothing ticked") << QStringList{"en"} << 1 << false
                                        << "请先勾选要生成的语言变体（可多选，不必全选）";
        QTest::newRow("no steps") << QStringList{"zh"} << 0 << false << "请先添加分镜并生成母版口播";
        QTest::newRow("blank base speech")
            << QStringList{"zh"} << 2 << true << "母版各段口播不能为空，请先生成段落脚本";
    }
    void scriptLoopGuards()
    {
        QFETCH(QStringList, ticked);
        QFETCH(int, steps);
        QFETCH(bool, blankSpeech);
        QFETCH(QString, error);
        auto state = storyboard(steps, false);
        if (blankSpeech) {
            // Spaces alone count as an empty speech. It is the last of two steps, so a check of
            // the first step would not be enough.
            state->steps.last()->speech = "  ";
        }
        state->selectedLocales = ticked;
        testing::await(state->variants().generateSelectedScripts());
        QCOMPARE(state->errorText, std::optional<QString>(error));
        // Each guard stops the loop before the first request, so no job of any kind has been
        // submitted.
        QCOMPARE(cloud().kinds(), QStringList());
        QVERIFY(!state->pipelineBusy);
    }

    // One failing language of three: marked failed, the loop goes on; throttling stops it.
    void scriptLoopFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("submits");
        QTest::addColumn<QString>("banner");
        // A failed language does not change the closing banner; the failure shows in the variant
        // and in the error text.
        QTest::newRow("failed job") << "failed" << 3 << "变体文案已生成。请检查并修改后，再点「确认文案并配音合成」。";
        QTest::newRow("second speech empty")
            << "empty" << 3 << "变体文案已生成。请检查并修改后，再点「确认文案并配音合成」。";
        // The 429 answers the second of three submits. The third language is not asked, which
        // makes two submits and not three.
        QTest::newRow("throttled") << "throttled" << 2 << "遇到官方限流，已暂停后续变体文案";
    }
    void scriptLoopFailures()
    {
        QFETCH(QString, fault);
        QFETCH(int, submits);
        QFETCH(QString, banner);
        auto state = storyboard(2, false);
        state->selectedLocales = {"zh", "ja", "de"};
        // The second language had an earlier script.
        state->locales.append({"ja", UgcLocaleVariant{.lang = "ja", .speeches = {"旧一", "旧二"}}});
        // The scripts jobs take the queued records in order: this one goes to zh and the next to
        // ja. Nothing is queued for de, so it gets the made-up success.
        cloud().next("scripts", scriptAnswer({"中一", "中二"}));
        QString expected;
        if (fault == "failed") {
            cloud().next("scripts", failedRecord("model overloaded"));
            expected = "model overloaded";
        } else if (fault == "empty") {
            // The second entry is a space and counts as empty. The message numbers steps from 1,
            // hence "第 2 段" for index 1.
            cloud().next("scripts", scriptAnswer({"新一", " "}));
            expected = "第 2 段口播为空";
        } else {
            // Submit answers go first: the first language's job is final at once.
            cloud().nextSubmit("scripts", FakeAnswer::json({{"ok", true}, {"job", scriptAnswer({"中一", "中二"})}}));
            cloud().nextSubmit("scripts", FakeAnswer::json({{"detail", "Too Many Requests"}}, 429));
        }
        testing::await(state->variants().generateSelectedScripts());

        QCOMPARE(cloud().submits("scripts").size(), submits);
        QCOMPARE(variant(*state, "zh").status, QString("scripts_ready"));
        UgcLocaleVariant& failed = variant(*state, "ja");
        // The earlier script of ja does not save its status: a failed new run marks the variant
        // failed whatever it held before.
        QCOMPARE(failed.status, QString("failed"));
        QVERIFY(failed.error && !failed.error->isEmpty());
        QCOMPARE(*state->statusLine, banner);
        if (fault == "throttled") {
            // When throttled, the page shows the bare error of the language, without the note that
            // the other languages are still tried.
            QCOMPARE(state->errorText, failed.error);
            QVERIFY(!findLocale(state->locales, "de"));
        } else {
            QCOMPARE(*failed.error, ApiErrors::friendly(Failure(expected)));
            // The success of de comes after the failure of ja and does not clear its message, so
            // the user still sees it when the loop ends.
            QCOMPARE(*state->errorText, "日本語 文案失败：" + *failed.error + "（继续尝试其余语言）");
            QCOMPARE(variant(*state, "de").status, QString("scripts_ready"));
            // The speeches before the empty one are already written.
            QCOMPARE(failed.speeches.first(), QString(fault == "empty" ? "新一" : "旧一"));
        }
        QVERIFY(!state->pipelineBusy);
        // The base storyboard is untouched.
        QCOMPARE(state->steps.first()->speech, QString("Base speech 1"));
    }

    // --- loop ② and the film of one language ------------------------------------------

    void dubLoopDubsAndMergesEachLanguage()
    {
        // Two dubs per language have to be joined into a film, which takes a real ffmpeg; the
        // await below gets 60 seconds for it.
        useRealFfmpeg();
        auto state = storyboard(2);
        // Sets the base to en, which then appears as voice_lang in each dub request, while lang
        // names the language of the variant.
        state->setScriptLang("en");
        addScripts(*state, {"zh", "ja"});
        const auto banners = recordBanners(*state);
        testing::await(state->variants().dubAndMergeSelected(), 60000);

        QCOMPARE(state->errorText, std::optional<QString>());
        const auto dubs = cloud().submits("dub");
        QCOMPARE(dubs.size(), 4);
        // The order is one language after the other, and within it step by step: request 3,
        // counted from 0, is ja with step 3 % 2 + 1 = 2.
        const QStringList langs{"zh", "zh", "ja", "ja"};
        for (int d = 0; d < 4; ++d) {
            const Json& body = *dubs.at(d).json;
            QCOMPARE(str(body, "lang"), langs.at(d));
            QCOMPARE(str(body, "voice_lang"), QString("en"));
            // The sync mode depends on the language of the variant: the two zh dubs send silence,
            // the two ja dubs cut_off.
            QCOMPARE(str(body, "sync_mode"), QString(d < 2 ? "silence" : "cut_off"));
            QCOMPARE(str(body, "speech"), QStringLiteral("%1 speech %2").arg(langs.at(d)).arg(d % 2 + 1));
            QCOMPARE(str(body, "video_url"), cloud().url(QStringLiteral("/media/gen/step-%1.mp4").arg(d % 2 + 1)));
        }
        for (const QString code : {"zh", "ja"}) {
            UgcLocaleVariant& v = variant(*state, code);
            QCOMPARE(v.status, QString("ready"));
            QVERIFY(v.error == std::nullopt);
            for (int i = 0; i < 2; ++i) {
                QVERIFY(MediaCache::isLocalFile(v.localDubPaths.at(i)));
                // The step in the file name counts from 0, unlike the banners: the first zh dub
                // begins with "locale-zh-step-0-".
                QVERIFY(QFileInfo(*v.localDubPaths.at(i))
                            .fileName()
                            .startsWith(QStringLiteral("locale-%1-step-%2-").arg(code).arg(i)));
                QVERIFY(v.dubVideoUrls.at(i)->startsWith(cloud().url("/media/gen/dub-")));
            }
            QVERIFY(MediaCache::isLocalFile(v.mergedUrl));
            // The bound comes to 0.4 seconds for each step: 0.8 for two here, and 1.2 for the
            // three steps in mergeFromTheEditor.
            QVERIFY(testing::probeClip(*v.mergedUrl).durationSec > 0.8);
        }
        QVERIFY(banners->contains("变体配音 1/2：中文…"));
        QVERIFY(banners->contains("日本語 配音 2/2…"));
        QVERIFY(banners->contains("日本語 合并成片中…"));
        QCOMPARE(banners->first(), QString("开始按确认文案配音并合成（顺序执行）…"));
        QCOMPARE(banners->last(), QString("变体配音处理结束"));
        // One pause per language, not per dub: four dubs in two languages give two. The account is
        // refreshed at the same rate.
        QCOMPARE(int(m_world->clock->delays().count(UgcLocaleStages::kDubPauseMs)), 2);
        QCOMPARE(m_world->cloud->server().countOf("GET", "/api/v1/auth/me"), 2);
        // The base film and dubs are not touched.
        QCOMPARE(state->mergedUrl, std::optional<QString>());
        QVERIFY(!state->steps.first()->dubVideoUrl);
    }

    void dubLoopGuards_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing ticked") << "untick"
                                        << "请先勾选要配音的语言变体";
        QTest::newRow("a step without video") << "novideo"
                                              << "请先完成各段「原视频」生成，再做语言变体配音";
        QTest::newRow("no voice") << "novoice"
                                  << "请先选择音色文件（变体配音需要）";
        // ja has a variant whose second speech is blank, and de is ticked without any variant.
        // Both are named in the message, in the order of the ticks; zh is complete and is not.
        QTest::newRow("unfinished scripts") << "noscripts"
                                            << "请先生成并填写完整口播文案：日本語、Deutsch";
    }
    void dubLoopGuards()
    {
        QFETCH(QString, setup);
        QFETCH(QString, error);
        auto state = storyboard(2);
        addScripts(*state, {"zh", "ja"});
        if (setup == "untick") {
            // A tick on the base language alone leaves no targets, so for this loop it is the same
            // as no tick.
            state->selectedLocales = {"en"};
        } else if (setup == "novideo") {
            // Both the address and the file go: an address alone already counts as a finished
            // video, as addedAndDeletedSteps shows.
            state->steps.last()->videoUrl.reset();
            state->steps.last()->localVideoPath = QString();
        } else if (setup == "novoice") {
            state->voiceLocalPath = QString();
        } else {
            variant(*state, "ja").speeches[1] = " ";
            state->selectedLocales.append("de");
        }
        testing::await(state->variants().dubAndMergeSelected());
        QCOMPARE(state->errorText, std::optional<QString>(error));
        // The guards come before the first dub, so zh, whose script is complete, is not dubbed
        // either.
        QCOMPARE(cloud().kinds(), QStringList());
    }

    // A dub of step 2 of 3 fails: that language fails without a film, step 1 keeps its new
    // dub, and the next language is dubbed and merged.
    void dubLoopFailedStepEndsOnlyItsLanguage()
    {
        useRealFfmpeg();
        auto state = storyboard(3);
        addScripts(*state, {"zh", "fr"});
        // The two queued records go to steps 1 and 2 of zh. The dubs of fr find nothing queued and
        // succeed with made-up answers.
        cloud().next("dub", {{"status", "completed"}, {"result", {{"video_url", "/media/gen/zh-1.mp4"}}}});
        cloud().next("dub", failedRecord("lip sync failed"));
        testing::await(state->variants().dubAndMergeSelected(), 60000);

        UgcLocaleVariant& zh = variant(*state, "zh");
        QCOMPARE(zh.status, QString("failed"));
        QCOMPARE(*zh.error, ApiErrors::friendly(Failure("lip sync failed")));
        // The first dub stays although its language failed, so the user need not pay for it again
        // when only step 2 is dubbed anew.
        QVERIFY(MediaCache::isLocalFile(zh.localDubPaths.at(0)));
        QCOMPARE(zh.localDubPaths.at(1), std::optional<QString>());
        QCOMPARE(zh.mergedUrl, std::optional<QString>());
        QCOMPARE(*state->errorText, "中文 配音失败：" + *zh.error + "（继续尝试其余语言）");
        UgcLocaleVariant& fr = variant(*state, "fr");
        QCOMPARE(fr.status, QString("ready"));
        QVERIFY(MediaCache::isLocalFile(fr.mergedUrl));
        // Two submits for zh, whose third step is not tried after the failure, and three for fr
        // make five.
        QCOMPARE(cloud().submits("dub").size(), 5);
        QCOMPARE(*state->statusLine, QString("变体配音处理结束"));
    }

    void dubLoopStopsWhenThrottled()
    {
        // With one step the dub serves as the film, so zh can become ready here without ffmpeg.
        auto state = storyboard(1);
        addScripts(*state, {"zh", "ja", "de"});
        // The submit answers with a job that is already completed, so there is no later read of
        // its record.
        cloud().nextSubmit(
            "dub",
            FakeAnswer::json(
                {{"ok", true}, {"job", {{"status", "completed"}, {"result", {{"video_url", "/media/gen/zh.mp4"}}}}}}));
        cloud().nextSubmit("dub", FakeAnswer::json({{"detail", "rate limit exceeded"}}, 429));
        testing::await(state->variants().dubAndMergeSelected());
        QCOMPARE(variant(*state, "zh").status, QString("ready"));
        QCOMPARE(variant(*state, "ja").status, QString("failed"));
        // de is not touched after the throttling and keeps its written script, ready for another
        // try.
        QCOMPARE(variant(*state, "de").status, QString("scripts_ready"));
        QCOMPARE(cloud().submits("dub").size(), 2);
        QCOMPARE(*state->statusLine, QString("遇到官方限流，已暂停后续变体配音"));
        QCOMPARE(state->errorText, variant(*state, "ja").error);
        QVERIFY(!state->pipelineBusy);
    }

    // One step: the film is the dub clip itself, without ffmpeg.
    void oneStepFilmIsTheDubItself()
    {
        // Without ffmpeg an attempt to merge marks the language failed, as mergeFromTheEditor
        // shows. The status ready therefore means that no merge was tried.
        noFfmpeg();
        auto state = storyboard(1);
        addScripts(*state, {"es"});
        testing::await(state->variants().dubAndMergeSelected());
        UgcLocaleVariant& es = variant(*state, "es");
        QCOMPARE(es.status, QString("ready"));
        QCOMPARE(es.mergedUrl, es.localDubPaths.at(0));
        QCOMPARE(es.statusLabel(), QString("已完成（含成片）"));
    }

    void mergeFromTheEditor_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("status");
        QTest::newRow("merged") << ""
                                << ""
                                << "ready";
        // Missing dubs are found before any work, so the status stays as it was.
        QTest::newRow("dubs missing") << "missing"
                                      << "Deutsch 请先完成各段配音。缺少：第 1、3 段"
                                      << "scripts_ready";
        // Here the merge has begun when the program turns out to be missing, so the variant itself
        // becomes failed and keeps the error.
        QTest::newRow("no ffmpeg") << "noffmpeg"
                                   << "未找到自带 ffmpeg"
                                   << "failed";
    }
    void mergeFromTheEditor()
    {
        QFETCH(QString, setup);
        QFETCH(QString, error);
        QFETCH(QString, status);
        setup == "noffmpeg" ? noFfmpeg() : useRealFfmpeg();
        auto state = storyboard(3);
        addScripts(*state, {"de"});
        UgcLocaleVariant& de = variant(*state, "de");
        // addScripts() fills only the speeches, so the dub lists must grow to three entries before
        // the loop writes to them by index.
        de.ensureLength(3);
        for (int i = 0; i < 3; ++i) {
            de.localDubPaths[i] = localCopy(cloud().clip(), QStringLiteral("de-%1.mp4").arg(i));
        }
        if (setup == "missing") {
            // The two ways a dub can be missing: step 1 has no path, and step 3 has a path to a
            // file that does not exist. The message names both as "第 1、3 段".
            de.localDubPaths[0].reset();
            de.localDubPaths[2] = m_world->media->filePath("gone.mp4");
        }
        // Merges the dubs that are already there and submits nothing, which is why the clips were
        // put in place by hand.
        testing::await(state->variants().mergeFilm("de"), 60000);
        UgcLocaleVariant& after = variant(*state, "de");
        QCOMPARE(after.status, status);
        QVERIFY(!state->pipelineBusy);
        if (error.isEmpty()) {
            QCOMPARE(state->errorText, std::optional<QString>());
            QCOMPARE(*state->statusLine, QString("Deutsch 成片已更新"));
            QVERIFY(MediaCache::isLocalFile(after.mergedUrl));
            QVERIFY(testing::probeClip(*after.mergedUrl).durationSec > 1.2);
        } else if (setup == "noffmpeg") {
            QCOMPARE(*after.error, ApiErrors::friendly(Failure(error)));
            QCOMPARE(state->errorText, after.error);
        } else {
            QCOMPARE(state->errorText, std::optional<QString>(error));
        }
    }

    // --- one variant step ------------------------------------------------------------

    void singleStepDub_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("dubbed") << "";
        QTest::newRow("failed job") << "failed";
        QTest::newRow("no video address") << "noaddress";
    }
    void singleStepDub()
    {
        QFETCH(QString, fault);
        auto state = storyboard(2);
        addScripts(*state, {"ja"});
        UgcLocaleVariant& ja = variant(*state, "ja");
        // Begins as a finished language with a film and a dub of step 2, so the test can see what
        // a new dub of step 1 takes away and what it leaves.
        ja.status = "ready";
        ja.ensureLength(2);
        ja.localDubPaths[1] = localCopy(cloud().clip(), "ja-2.mp4");
        ja.mergedUrl = localCopy(cloud().clip(), "ja-film.mp4");
        if (fault == "failed") {
            cloud().next("dub", failedRecord("voice clone failed"));
        } else if (fault == "noaddress") {
            // The local file of the step is still there, but the dub needs an address the service
            // can reach, so the file alone is not enough.
            state->steps.first()->videoUrl.reset();
        }
        // The busy mark is gone again when the await returns, so it has to be caught from the
        // changed signal during the run.
        bool sawBusy = false;
        connect(state.get(), &UgcStudioState::changed, this,
                [&] { sawBusy = sawBusy || (state->variants().isStepDubBusy("ja", 0) && state->aiBusy()); });
        testing::await(state->variants().dubOneStep("ja", 0));
        UgcLocaleVariant& after = variant(*state, "ja");
        QVERIFY(state->busyLocaleSteps.isEmpty());
        if (fault == "noaddress") {
            QCOMPARE(*state->errorText, QString("第 1 段缺少可访问的原视频 URL，请重新生成本步视频后再配音"));
            QCOMPARE(cloud().kinds(), QStringList());
            // The guard comes before any change to the variant, so the film and the status ready
            // survive.
            QCOMPARE(after.status, QString("ready"));
            return;
        }
        QVERIFY(sawBusy);
        // The film contains the old dub of step 1, so it is dropped as soon as that step is dubbed
        // anew, even when the new dub fails.
        QCOMPARE(after.mergedUrl, std::optional<QString>());
        // A failure of one step does not mark the language failed, as it would in the loop. It
        // goes back to scripts_ready and carries the error.
        QCOMPARE(after.status, QString("scripts_ready"));
        const Json body = *cloud().submits("dub").first().json;
        QCOMPARE(str(body, "sync_mode"), QString("cut_off"));
        QCOMPARE(str(body, "speech"), QString("ja speech 1"));
        if (fault == "failed") {
            QCOMPARE(*after.error, ApiErrors::friendly(Failure("voice clone failed")));
            QCOMPARE(*state->errorText, "日本語 第 1 段：" + *after.error);
            QCOMPARE(after.localDubPaths.at(0), std::optional<QString>());
            // The account is refreshed only after a dub that succeeded.
            QCOMPARE(m_world->cloud->server().countOf("GET", "/api/v1/auth/me"), 0);
        } else {
            QCOMPARE(state->errorText, std::optional<QString>());
            QVERIFY(MediaCache::isLocalFile(after.localDubPaths.at(0)));
            QCOMPARE(*state->statusLine, QString("日本語 第 1 段配音完成。可预览，或重新合并该语言成片。"));
            QCOMPARE(m_world->cloud->server().countOf("GET", "/api/v1/auth/me"), 1);
        }
        // The dub of the other step is kept in both cases.
        QVERIFY(MediaCache::isLocalFile(after.localDubPaths.at(1)));
    }

    void singleStepDubDoesNothingWhileBusy()
    {
        auto state = storyboard(1);
        addScripts(*state, {"zh"});
        // A video under way on one step blocks the variant dub, the merge and the ticking of
        // languages. The calls simply return: no request is made and no error is shown.
        state->steps.first()->busyVideo = true;
        testing::await(state->variants().dubOneStep("zh", 0));
        testing::await(state->variants().mergeFilm("zh"));
        state->variants().toggleLocale("fr");
        QCOMPARE(cloud().kinds(), QStringList());
        QCOMPARE(state->selectedLocales, QStringList({"zh"}));
        QCOMPARE(state->errorText, std::optional<QString>());
    }

    // --- edits, steps, write-back, base language, restore ----------------------------

    void speechEditDropsThatDubAndTheFilm()
    {
        auto state = storyboard(2);
        addScripts(*state, {"zh"});
        UgcLocaleVariant& zh = variant(*state, "zh");
        zh.status = "ready";
        zh.ensureLength(2);
        // Both steps have a dub with a file and an address, so the checks below can tell the
        // edited step from the untouched one.
        zh.localDubPaths = {localCopy(cloud().clip(), "a.mp4"), localCopy(cloud().clip(), "b.mp4")};
        zh.dubVideoUrls = {QString("https://cdn.example.cn/a.mp4"), QString("https://cdn.example.cn/b.mp4")};
        zh.mergedUrl = localCopy(cloud().clip(), "film.mp4");
        const QString keptDub = *zh.localDubPaths.at(1);
        state->variants().onSpeechChanged("zh", 0, "新的口播");
        // Index 5 lies outside the two steps; the call is ignored and does not lengthen the list.
        state->variants().onSpeechChanged("zh", 5, "outside");
        UgcLocaleVariant& after = variant(*state, "zh");
        QCOMPARE(after.speeches, QStringList({"新的口播", "zh speech 2"}));
        QCOMPARE(after.status, QString("scripts_ready"));
        QCOMPARE(after.statusLabel(), QString("文案已就绪，可检查修改后配音"));
        QCOMPARE(after.mergedUrl, std::optional<QString>());
        QCOMPARE(after.localDubPaths.at(0), std::optional<QString>());
        QCOMPARE(after.dubVideoUrls.at(0), std::optional<QString>());
        QCOMPARE(after.localDubPaths.at(1), std::optional<QString>(keptDub));
        // Only the entry in the variant is dropped. The file stays on disk.
        QVERIFY(QFileInfo::exists(m_world->media->filePath("a.mp4")));
        // One missing dub is enough for the language to count as not fully dubbed.
        QVERIFY(!UgcLocaleStages::allLocalDubs(after, 2));
        QTRY_VERIFY(stored(state->draftId()) &&
                    stored(state->draftId())->locale("zh")->speeches.first() == QString("新的口播"));
    }

    void addedAndDeletedSteps()
    {
        auto state = storyboard(2);
        addScripts(*state, {"zh"});
        QVERIFY(state->variants().selectedHaveScripts());
        state->storyboard().addStep("veo");
        state->steps.last()->speech = "Base 3";
        // Three steps now stand against two speeches, so the script is incomplete although no
        // speech was changed.
        QVERIFY(!state->variants().selectedHaveScripts());
        QVERIFY(!state->variants().hasBaseVideosReady());
        // The lists grow with the storyboard on their next use.
        state->variants().onSpeechChanged("zh", 2, "第三段");
        QCOMPARE(variant(*state, "zh").speeches.size(), 3);
        QCOMPARE(variant(*state, "zh").localDubPaths.size(), 3);
        // Only the address is set, without a local file; that is enough for the base video to
        // count as ready.
        state->steps.last()->videoUrl = cloud().url("/media/gen/step-3.mp4");
        QVERIFY(state->variants().selectedHaveScripts() && state->variants().hasBaseVideosReady());
        state->storyboard().removeStep(0);
        // Three speeches for two steps: a surplus entry does not make the script incomplete.
        QVERIFY(state->variants().selectedHaveScripts());
        // Cut from the end on their next use: entries keep their positions.
        state->variants().onSpeechChanged("zh", 0, "zh speech 1");
        QCOMPARE(variant(*state, "zh").speeches, QStringList({"zh speech 1", "zh speech 2"}));
    }

    void previewWriteBack_data()
    {
        QTest::addColumn<bool>("film");
        QTest::newRow("step dub") << false;
        QTest::newRow("film") << true;
    }
    void previewWriteBack()
    {
        QFETCH(bool, film);
        auto state = storyboard(1);
        addScripts(*state, {"zh", "ja", "fr"});
        for (const QString code : {"zh", "ja"}) {
            // Both languages use the same path for the dub and for the film, so the flag alone
            // decides which of the two is replaced, and it is replaced in each variant that holds
            // it.
            UgcLocaleVariant& v = variant(*state, code);
            v.ensureLength(1);
            v.localDubPaths[0] = "/videos/old.mp4";
            v.mergedUrl = "/videos/old.mp4";
        }
        variant(*state, "fr").ensureLength(1);
        variant(*state, "fr").localDubPaths[0] = "/videos/other.mp4";
        // Writing back the same path, as when the preview changed nothing, must leave the entries
        // as they are, so that the next call still finds them.
        state->variants().writeBackPreview("/videos/old.mp4", "/videos/old.mp4", film);
        state->variants().writeBackPreview("/videos/old.mp4", "/videos/trimmed.mp4", film);
        for (const QString code : {"zh", "ja"}) {
            const UgcLocaleVariant& v = variant(*state, code);
            QCOMPARE(*(film ? v.mergedUrl : v.localDubPaths.at(0)), QString("/videos/trimmed.mp4"));
            // The field the preview was not opened from keeps the old path, although the text is
            // equal.
            QCOMPARE(*(film ? v.localDubPaths.at(0) : v.mergedUrl), QString("/videos/old.mp4"));
        }
        QCOMPARE(*variant(*state, "fr").localDubPaths.at(0), QString("/videos/other.mp4"));
    }

    void baseLanguageChangeHidesATarget()
    {
        auto state = storyboard(1);
        addScripts(*state, {"zh", "ja"});
        // The change of the base removes zh from the targets but not from the ticks, so it would
        // be a target again under another base.
        state->setScriptLang("zh");
        QCOMPARE(state->variants().targets(), QStringList({"ja"}));
        QCOMPARE(state->selectedLocales, QStringList({"zh", "ja"}));
        testing::await(state->variants().dubAndMergeSelected());
        // One step and one remaining target give one dub. The voice sample is now taken to be in
        // zh, the new base.
        QCOMPARE(cloud().submits("dub").size(), 1);
        QCOMPARE(str(*cloud().submits("dub").first().json, "voice_lang"), QString("zh"));
        QCOMPARE(variant(*state, "zh").status, QString("scripts_ready"));
    }

    void restoreBringsBackTheVariants()
    {
        UgcDraft draft;
        draft.id = TaskHistoryStore::newId(TaskModule::ugc);
        draft.createdAt = 42;
        draft.title = "杯";
        draft.productName = "杯";
        draft.scriptLang = "en";
        draft.steps = {UgcDraftStep{.speech = "a"}, UgcDraftStep{.speech = "b"}};
        draft.setLocale("ja", UgcLocaleVariant{.lang = "ja", .speeches = {"一", "二"}, .status = "scripts_ready"});
        // The base language may have a variant of its own from an earlier base; it must come back
        // with its error but without a tick.
        draft.setLocale("en", UgcLocaleVariant{.lang = "en", .speeches = {"x"}, .status = "failed", .error = "旧错误"});
        draft.setLocale("zh", UgcLocaleVariant{.lang = "zh",
                                               .speeches = {"甲", "乙"},
                                               .dubVideoUrls = {QString("https://cdn.example.cn/1.mp4"), std::nullopt},
                                               .localDubPaths = {QString("/v/1.mp4"), std::nullopt},
                                               .mergedUrl = "/v/film.mp4",
                                               .status = "ready"});
        testing::await(UgcHistoryStore().save(draft, kEmail));
        auto state = newState(draft.id);
        state->start();
        QTRY_VERIFY(!state->restoring);
        // The ticks are not taken from a stored list here: they follow the stored variants without
        // the base, so ja, en, zh gives ja, zh.
        QCOMPARE(state->selectedLocales, QStringList({"ja", "zh"}));
        QCOMPARE(state->variants().targets(), QStringList({"ja", "zh"}));
        QCOMPARE(state->locales.size(), 3);
        for (const auto& [code, stored] : draft.locales) {
            // Compares the full JSON of each variant, so speeches, paths, addresses, film, status
            // and error are all covered at once.
            QCOMPARE(variant(*state, code).toJson().dump(), stored.toJson().dump());
        }
        QCOMPARE(state->localeScriptRevision.size(), 0);
    }

    // --- the card ----------------------------------------------------------------------

    // A failure that escapes a language loop started from the card (here the pause between
    // languages) is shown as a notice, and the page is not left busy.
    void escapedLoopFailureIsShownAndFreesThePage()
    {
        // Takes over from the clock of the world for this test, so the loop's pause after the
        // first language throws.
        TroubledClock clock;
        UgcDraft draft;
        draft.id = TaskHistoryStore::newId(TaskModule::ugc);
        draft.createdAt = 1;
        draft.productName = "保温杯";
        draft.visualAnalysis = "分析";
        UgcDraftStep step;
        step.speech = "Base speech 1";
        step.visualPrompt = "画面 1";
        // One step with a speech and no video: enough for the script loop, and the step makes the
        // variants card appear.
        draft.steps = {step};
        testing::await(UgcHistoryStore().save(draft, kEmail));

        testing::HostedApp hosted(m_world->cloud->container());
        UgcScreen* screen = openStudio(hosted, draft.id);
        QVERIFY(screen);
        UgcLocaleVariantsCard* card = nullptr;
        // The card is built after the restore, so it is looked up again in each round of the wait
        // until it exists and is visible.
        QTRY_VERIFY((card = qobject_cast<UgcLocaleVariantsCard*>(screen->variantsCard())) && card->isVisible());
        uitest::click(card->chip("de"));
        QVERIFY(card->scriptsButton()->isEnabled());
        uitest::click(card->scriptsButton());
        QTRY_VERIFY(NoticeOverlay::current(&hosted.app()));
        QCOMPARE(NoticeOverlay::current(&hosted.app())->text(), ApiErrors::friendly(Failure(TroubledClock::kText)));
        // The exception leaves the loop past its normal end, so this checks that the busy state is
        // lifted on that path too.
        QVERIFY(!screen->state().aiBusy());
        QCOMPARE(card->scriptsButton()->text(), QString("① 生成选中变体文案"));
        QVERIFY(card->scriptsButton()->isEnabled());
        // The pause comes after the script of de was written and marked, so the result is kept
        // although the loop broke off.
        QCOMPARE(variant(screen->state(), "de").status, QString("scripts_ready"));
    }

    void variantsCardOnTheStudioPage()
    {
        // Declared before the hosted app, so it is destroyed after it and the previews have their
        // players until the end.
        testing::FakeVideoPlayerService players;
        players.prepare = [](testing::FakeVideoPlayer& player) { player.duration = 500; };
        UgcDraft draft = twoStepsWithVideos();
        for (int i = 0; i < 2; ++i) {
            UgcDraftStep& step = draft.steps[i];
            step.visualPrompt = QStringLiteral("画面 %1").arg(i + 1);
            step.firstFrameLocalPath = localCopy(cloud().png(), QStringLiteral("frame-%1.png").arg(i + 1));
            step.status = "video_ready";
        }
        // The draft must be in the store before the page opens, because the page restores it by
        // its id.
        testing::await(UgcHistoryStore().save(draft, kEmail));

        testing::HostedApp hosted(m_world->cloud->container());
        UgcScreen* screen = openStudio(hosted, draft.id);
        QVERIFY(screen);
        UgcStudioState& state = screen->state();
        // The card comes with the restored steps.
        UgcLocaleVariantsCard* card = nullptr;
        QTRY_VERIFY((card = qobject_cast<UgcLocaleVariantsCard*>(screen->variantsCard())));
        QTRY_VERIFY(card->isVisible());
        auto* scroll = screen->findChild<QScrollArea*>();
        QVERIFY(scroll);
        const QString shots = QStringLiteral(CORVANTA_SCREENSHOT_DIR);

        // The base language has no chip; nothing ticked: both buttons off.
        QVERIFY(!card->chip("en"));
        QVERIFY(card->chip("zh") && card->chip("es"));
        QVERIFY(!card->scriptsButton()->isEnabled());
        QVERIFY(!card->dubButton()->isEnabled());
        uitest::click(card->chip("zh"));
        uitest::click(card->chip("ja"));
        QCOMPARE(state.selectedLocales, QStringList({"zh", "ja"}));
        QVERIFY(card->chip("zh")->isSelected());
        // The first click takes the tick away and the second sets it again. A new tick goes to the
        // end, so the order zh, ja is the same as before.
        uitest::click(card->chip("ja"));
        uitest::click(card->chip("ja"));
        QCOMPARE(state.selectedLocales, QStringList({"zh", "ja"}));
        QVERIFY(card->scriptsButton()->isEnabled());
        QCOMPARE(card->hintText(), QString("第二步需：各段原视频已就绪，且勾选语言的口播文案已全部填好。"));
        scroll->ensureWidgetVisible(card->dubButton());
        // The picture is not compared with anything; the test only requires that it was written.
        QVERIFY(hosted.save(shots, "ugc_locales_ticked"));

        // ① from the card, then the editors show the speeches of the new run.
        uitest::click(card->scriptsButton());
        // Checked without waiting: the click must turn the button and set the busy state before
        // the loop first gives up control.
        QCOMPARE(card->scriptsButton()->text(), QString("处理中…"));
        QVERIFY(!card->dubButton()->isEnabled());
        QTRY_VERIFY(!state.pipelineBusy);
        QCOMPARE(state.errorText, std::optional<QString>());
        QCOMPARE(card->editors().size(), 2);
        UgcLocaleVariantEditor* zh = card->editor("zh");
        QVERIFY(zh);
        QCOMPARE(zh->speechField(0)->toPlainText(), QString("口播 1"));
        QCOMPARE(zh->statusText(), QString("文案已就绪，可检查修改后配音"));
        QVERIFY(card->dubButton()->isEnabled());
        QCOMPARE(card->hintText(), QString());
        QCOMPARE(zh->dubButton(0)->text(), QString("配音本段"));
        // Without dubs there is nothing to merge, so the editor hides both the merge button and
        // the film.
        QVERIFY(!zh->mergeButton()->isVisible());
        QVERIFY(!zh->filmThumb());
        scroll->ensureWidgetVisible(zh->speechField(1));
        QVERIFY(hosted.save(shots, "ugc_locales_scripts"));

        // Typing into a speech field edits the variant; the field keeps what was typed.
        zh->speechField(1)->setFocus();
        // Selecting everything first makes the typed text replace the old speech and not add to
        // it.
        zh->speechField(1)->selectAll();
        uitest::typeText(zh->speechField(1), "改写");
        QCOMPARE(variant(state, "zh").speeches.at(1), QString("改写"));
        QCOMPARE(zh->speechField(1)->toPlainText(), QString("改写"));

        // ② from the card: both languages dubbed and merged.
        useRealFfmpeg();
        uitest::click(card->dubButton());
        QTRY_VERIFY_WITH_TIMEOUT(!state.pipelineBusy, 60000);
        QCOMPARE(state.errorText, std::optional<QString>());
        // Submit 1, counted from 0, is the second step of zh. It carries the edited text, so the
        // loop reads the speeches at the time of the dub.
        QCOMPARE(str(*cloud().submits("dub").at(1).json, "speech"), QString("改写"));
        QCOMPARE(variant(state, "zh").status, QString("ready"));
        QCOMPARE(zh->statusText(), QString("已完成（含成片）"));
        QVERIFY(zh->mergeButton()->isVisible());
        QCOMPARE(zh->mergeButton()->text(), QString("重新合并成片"));
        QCOMPARE(zh->dubButton(0)->text(), QString("重新配音本段"));
        QVERIFY(uitest::button(zh, "预览本段配音"));
        QVERIFY(zh->filmThumb());
        QCOMPARE(zh->filmThumb()->label(), QString("中文 · 成片预览"));
        scroll->ensureWidgetVisible(zh->filmThumb());
        QVERIFY(hosted.save(shots, "ugc_locales_films"));

        // The film opens in the page's video preview.
        zh->filmThumb()->tap();
        VideoPreviewDialog* preview = nullptr;
        QTRY_VERIFY((preview = shownPreview(&hosted.app())));
        QVERIFY(uitest::hasText(preview, "语言变成片预览"));
        uitest::click(uitest::button(preview, "关闭"));
        QTRY_VERIFY(!shownPreview(&hosted.app()));

        // A failed single-step dub shows its error in red on the editor.
        cloud().next("dub", failedRecord("voice clone failed"));
        // Button 1 belongs to the second step, which the error text calls "第 2 段".
        uitest::click(zh->dubButton(1));
        QTRY_VERIFY(state.busyLocaleSteps.isEmpty());
        // The status line of the editor gives way to the error of the variant, while the page adds
        // the language and the step to it.
        QCOMPARE(zh->statusText(), ApiErrors::friendly(Failure("voice clone failed")));
        QCOMPARE(*state.errorText, "中文 第 2 段：" + zh->statusText());
        scroll->ensureWidgetVisible(zh->dubButton(1));
        QVERIFY(hosted.save(shots, "ugc_locales_failed_step"));
    }

    // --- drawing shows the variants as they are stored ----------------------------------

private:
    // A draft under a new id with a voice and two steps that have their speeches and videos.
    UgcDraft twoStepsWithVideos()
    {
        // Gives the draft unsaved, so that a test can add to it before storing. The copies have
        // fixed names, so it is meant to be called once per test.
        UgcDraft draft;
        draft.id = TaskHistoryStore::newId(TaskModule::ugc);
        draft.createdAt = 1;
        draft.productName = "保温杯";
        draft.visualAnalysis = "分析";
        draft.voiceLocalPath = localCopy(cloud().clip(), "voice.m4a");
        for (int i = 0; i < 2; ++i) {
            UgcDraftStep step;
            step.speech = QStringLiteral("Base speech %1").arg(i + 1);
            step.videoUrl = cloud().url(QStringLiteral("/media/gen/step-%1.mp4").arg(i + 1));
            step.localVideoPath = localCopy(cloud().clip(), QStringLiteral("step-%1.mp4").arg(i + 1));
            draft.steps.append(step);
        }
        return draft;
    }

    // The studio page over a stored draft of two steps with videos, whose "zh" variant is dubbed
    // and merged; gives the page once the restore has drawn its variants card.
    UgcScreen* openDubbedDraft(testing::HostedApp& hosted, UgcDraft& draft)
    {
        // The draft is handed back through the parameter because the tests need its id to read the
        // store later.
        draft = twoStepsWithVideos();
        draft.setLocale(
            "zh", UgcLocaleVariant{
                      .lang = "zh",
                      .speeches = {"甲", "乙"},
                      .dubVideoUrls = {cloud().url("/media/gen/dub-a.mp4"), cloud().url("/media/gen/dub-b.mp4")},
                      .localDubPaths = {localCopy(cloud().clip(), "dub-a.mp4"), localCopy(cloud().clip(), "dub-b.mp4")},
                      .mergedUrl = localCopy(cloud().clip(), "film-zh.mp4"),
                      .status = "ready"});
        testing::await(UgcHistoryStore().save(draft, kEmail));
        if (!hosted.waitExposed() || !QTest::qWaitFor([&] { return hosted.app().shell() != nullptr; }, 5000)) {
            return nullptr;
        }
        hosted.app().router().go("/ugc?draft=" + QString::fromUtf8(QUrl::toPercentEncoding(draft.id)));
        auto* screen = qobject_cast<UgcScreen*>(hosted.app().currentPage());
        // The end of the restore is not enough: the step cards and the zh editor are drawn from
        // it, so all of them are awaited before a test touches the page.
        const bool ready = screen && QTest::qWaitFor(
                                         [screen] {
                                             auto* card = qobject_cast<UgcLocaleVariantsCard*>(screen->variantsCard());
                                             return !screen->state().restoring && screen->stepCards().size() == 2 &&
                                                    card && card->editor("zh");
                                         },
                                         5000);
        return ready ? screen : nullptr;
    }

private Q_SLOTS:
    void deletedStepsLeaveTheVariantsAsStored()
    {
        testing::HostedApp hosted(m_world->cloud->container());
        UgcDraft draft;
        UgcScreen* screen = openDubbedDraft(hosted, draft);
        QVERIFY(screen);
        UgcStudioState& state = screen->state();
        auto* card = qobject_cast<UgcLocaleVariantsCard*>(screen->variantsCard());
        // The whole variant as text, to show later that drawing and saving change none of its
        // fields.
        const std::string before = variant(state, "zh").toJson().dump();

        // Every step deleted from its card: the page draws, the autosave stores, the variant stays.
        uitest::click(screen->stepCards().at(0)->deleteButton());
        // The wait matters before the next click: at(0) must give the card of the remaining step
        // and not the one just deleted.
        QTRY_COMPARE(screen->stepCards().size(), 1);
        uitest::click(screen->stepCards().at(0)->deleteButton());
        QTRY_COMPARE(state.steps.size(), 0);
        QCOMPARE(variant(state, "zh").toJson().dump(), before);
        // The pending autosave must have started and its background write must have ended; reading
        // the store earlier could still give the old draft.
        QTRY_VERIFY(!state.autosavePending());
        testing::settleBackgroundWork();
        QCOMPARE(stored(draft.id)->steps.size(), 0);
        QCOMPARE(stored(draft.id)->locale("zh")->toJson().dump(), before);

        // Steps added again: each row shows what the variant holds.
        uitest::click(screen->toolbarButton("+ 人物分镜"));
        uitest::click(screen->toolbarButton("+ 人物分镜"));
        UgcLocaleVariantEditor* zh = card->editor("zh");
        // The editor is reused and gets its rows back when steps are added, so the second field
        // appears only after a redraw.
        QTRY_VERIFY(zh->speechField(1));
        QCOMPARE(zh->speechField(0)->toPlainText(), variant(state, "zh").speeches.value(0));
        QCOMPARE(zh->speechField(0)->toPlainText(), QString("甲"));
        QCOMPARE(zh->speechField(1)->toPlainText(), QString("乙"));
        // The rows shown again are laid out in a later turn.
        QTRY_VERIFY(zh->dubButton(1)->geometry().top() >= zh->speechField(1)->geometry().bottom());
        screen->findChild<QScrollArea*>()->ensureWidgetVisible(zh->dubButton(1));
        QVERIFY(hosted.save(QStringLiteral(CORVANTA_SCREENSHOT_DIR), "ugc_locales_steps_added_again"));

        // The second step deleted, then the first speech edited: the lists are cut on that use,
        // so a step added afterwards has an empty speech, and its row shows it empty.
        uitest::click(screen->stepCards().at(1)->deleteButton());
        QTRY_COMPARE(state.steps.size(), 1);
        zh->speechField(0)->setFocus();
        zh->speechField(0)->selectAll();
        // Typing goes through onSpeechChanged(), the use that cuts the lists: two speeches for one
        // step become one.
        uitest::typeText(zh->speechField(0), "改");
        QCOMPARE(variant(state, "zh").speeches, QStringList({"改"}));
        uitest::click(screen->toolbarButton("+ 人物分镜"));
        QTRY_VERIFY(zh->speechField(1));
        QCOMPARE(zh->speechField(1)->toPlainText(), variant(state, "zh").speeches.value(1));
        QCOMPARE(zh->speechField(1)->toPlainText(), QString());
    }

    void partlyFailedScriptRunShowsTheStoredSpeeches()
    {
        testing::HostedApp hosted(m_world->cloud->container());
        UgcDraft draft;
        UgcScreen* screen = openDubbedDraft(hosted, draft);
        QVERIFY(screen);
        UgcStudioState& state = screen->state();
        auto* card = qobject_cast<UgcLocaleVariantsCard*>(screen->variantsCard());
        UgcLocaleVariantEditor* zh = card->editor("zh");
        // No click on a chip is needed: the restore has ticked zh because it has a variant and is
        // not the base.
        QCOMPARE(state.selectedLocales, QStringList({"zh"}));
        QCOMPARE(zh->speechField(0)->toPlainText(), QString("甲"));

        // The answer writes the first speech, then fails at the empty second one.
        cloud().next("scripts", scriptAnswer({"新的第一段", ""}));
        uitest::click(card->scriptsButton());
        QTRY_VERIFY(!state.pipelineBusy);
        QCOMPARE(variant(state, "zh").status, QString("failed"));
        // The first speech was replaced before the failure and the empty second one is stored too,
        // so nothing of the old script 甲, 乙 is left.
        QCOMPARE(variant(state, "zh").speeches, QStringList({"新的第一段", ""}));
        QCOMPARE(zh->speechField(0)->toPlainText(), QString("新的第一段"));
        QCOMPARE(zh->speechField(1)->toPlainText(), QString());

        // A dub of that step sends the text the field shows.
        uitest::click(zh->dubButton(0));
        // The empty second speech does not hinder this: a single dub needs only the speech of its
        // own step.
        QTRY_VERIFY(state.busyLocaleSteps.isEmpty() && cloud().submits("dub").size() == 1);
        QCOMPARE(str(*cloud().submits("dub").first().json, "speech"), zh->speechField(0)->toPlainText());
    }
};

// The test class with Q_OBJECT is defined in a .cpp file, so the moc output must be included here,
// after the class.
QTEST_MAIN(TestUgcLocales)
#include "test_ugc_locales.moc"
