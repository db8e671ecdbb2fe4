/*
 * Produces the variants in two passes over the ticked languages, scripts first and dubs with the
 * film second, so that the texts can be edited in between. Both passes run through
 * runLanguageLoop(), which holds the busy flag, and eachLanguage(), which turns a thrown failure
 * into that language's status and error. Single-step dubbing and single-language merging enter
 * further down and share dubOneStep() and mergeOne() with the second pass. The studio state may go
 * away during a wait, so a QPointer to it is tested with studioOpen() before the state is touched
 * again.
 */
#include "features/ugc/ugc_locale_stages.h"

#include "core/clock.h"
#include "core/failures.h"
#include "features/ugc/ugc_job_record.h"
#include "features/ugc/ugc_studio_state.h"
#include "models/ugc_langs.h"
#include "services/api_service.h"
#include "services/local_video_merge.h"
#include "services/media_cache.h"
#include "utils/api_errors.h"
#include "utils/ffmpeg_bin.h"

#include <algorithm>

namespace {

bool nonEmpty(const std::optional<QString>& text) { return text && !text->isEmpty(); }

}  // namespace

// The texts of one of the two language loops.
struct UgcLocaleStages::LoopTexts {
    QString start;
    // Goes before the counter and the language label, so it ends with a space: for the second of
    // three languages the line reads this text, then "2/3：", the label and "…".
    QString progress;
    // Stands between the language label and the failure's message.
    QString failed;
    QString throttled;
    QString done;
    int pauseMs = 0;
};

// The reference points into the `locales` list, and a later append may move the entries. Use it
// only up to the next co_await and look the variant up again afterwards, as the stages below do.
UgcLocaleVariant& UgcLocaleStages::variant(const QString& code)
{
    if (UgcLocaleVariant* found = findLocale(m_state.locales, code)) {
        return *found;
    }
    m_state.locales.append({code, UgcLocaleVariant{.lang = code}});
    return m_state.locales.last().second;
}

int UgcLocaleStages::stepCount() const { return int(m_state.steps.size()); }

QString UgcLocaleStages::stepKey(const QString& code, int index)
{
    // The index is zero-based: the third step of "en" has the key "en#2". Insertion, removal and
    // the busy query must all build the key here to match.
    return code + QLatin1Char('#') + QString::number(index);
}

bool UgcLocaleStages::isStepDubBusy(const QString& code, int index) const
{
    return m_state.busyLocaleSteps.contains(stepKey(code, index));
}

QString UgcLocaleStages::syncMode(const QString& code)
{
    const QString normalized = UgcLangs::normalize(code);
    return normalized == u"zh" || normalized == u"en" ? QStringLiteral("silence") : QStringLiteral("cut_off");
}

bool UgcLocaleStages::hasLocalDub(const UgcLocaleVariant& variant, int index)
{
    // The lists may be shorter than the step count, since the editor asks without lengthening
    // them; the range test has to come before at().
    return index >= 0 && index < variant.localDubPaths.size() && nonEmpty(variant.localDubPaths.at(index)) &&
           MediaCache::isLocalFile(variant.localDubPaths.at(index));
}

bool UgcLocaleStages::allLocalDubs(const UgcLocaleVariant& variant, int stepCount)
{
    // Without this test the loop would find nothing missing among zero steps and report true.
    if (stepCount < 1) {
        return false;
    }
    for (int i = 0; i < stepCount; ++i) {
        if (!hasLocalDub(variant, i)) {
            return false;
        }
    }
    return true;
}

QStringList UgcLocaleStages::targets() const
{
    // Both sides are normalised before they are compared. With base "zh" and the ticks "en", "zh",
    // "en" the result is just "en".
    const QString base = UgcLangs::normalize(m_state.scriptLang);
    QStringList codes;
    for (const QString& ticked : m_state.selectedLocales) {
        const QString code = UgcLangs::normalize(ticked);
        if (code != base && !codes.contains(code)) {
            codes.append(code);
        }
    }
    return codes;
}

bool UgcLocaleStages::selectedHaveScripts() const
{
    const QStringList codes = targets();
    const int count = stepCount();
    if (codes.isEmpty() || count < 1) {
        return false;
    }
    // Read as the lists would be brought to the step count, without changing them: the card
    // asks while it draws.
    for (const QString& code : codes) {
        const UgcLocaleVariant* found = findLocale(m_state.locales, code);
        if (!found) {
            return false;
        }
        for (int i = 0; i < count; ++i) {
            // value(i) gives an empty string past the end, so a list shorter than the step count
            // reads as unfilled instead of failing.
            if (found->speeches.value(i).trimmed().isEmpty()) {
                return false;
            }
        }
    }
    return true;
}

bool UgcLocaleStages::hasBaseVideosReady() const
{
    // all_of is true for an empty list, so having no steps must be refused separately.
    if (m_state.steps.isEmpty()) {
        return false;
    }
    return std::all_of(m_state.steps.begin(), m_state.steps.end(),
                       [](const auto& step) { return nonEmpty(step->localVideoPath) || nonEmpty(step->videoUrl); });
}

// True when there are no steps at all; generateSelectedScripts() therefore tests for steps before
// it asks this.
bool UgcLocaleStages::baseSpeechesFilled() const
{
    return std::all_of(m_state.steps.begin(), m_state.steps.end(),
                       [](const auto& step) { return !step->speech.trimmed().isEmpty(); });
}

void UgcLocaleStages::toggleLocale(const QString& code)
{
    if (m_state.aiBusy()) {
        return;
    }
    if (m_state.selectedLocales.contains(code)) {
        m_state.selectedLocales.removeAll(code);
    } else {
        // Stored as given; normalising and removing repeats is left to targets().
        m_state.selectedLocales.append(code);
    }
    m_state.rebuild();
    m_state.scheduleSave();
}

// The texts and codes are taken by value because the coroutine outlives the caller's full
// expression, and because the ticked languages must stay fixed for the whole run.
QCoro::Task<> UgcLocaleStages::runLanguageLoop(LoopTexts texts, QStringList codes, bool dub)
{
    UgcStudioState& s = m_state;
    QPointer<UgcStudioState> self(&s);
    s.pipelineBusy = true;
    s.errorText.reset();
    s.statusLine = texts.start;
    s.rebuild();
    std::exception_ptr escaped;
    try {
        co_await eachLanguage(std::move(texts), std::move(codes), dub);
    } catch (...) {
        // No language's own failure: the page is released all the same, and whoever
        // started the loop shows it.
        escaped = std::current_exception();
    }
    // This test comes before the flag is cleared and before the rethrow: once the studio is gone
    // there is no page to release and the failure is dropped.
    if (!studioOpen(self)) {
        co_return;
    }
    s.pipelineBusy = false;
    s.rebuild();
    s.scheduleSave();
    // Rethrown last, after the busy flag is cleared and the save is scheduled, so that a failure
    // cannot leave the page locked.
    if (escaped) {
        std::rethrow_exception(escaped);
    }
}

QCoro::Task<> UgcLocaleStages::eachLanguage(LoopTexts texts, QStringList codes, bool dub)
{
    UgcStudioState& s = m_state;
    QPointer<UgcStudioState> self(&s);
    bool throttled = false;
    const int total = int(codes.size());
    for (int k = 0; k < total; ++k) {
        const QString code = codes.at(k);
        const QString label = UgcLangs::label(code);
        s.statusLine = texts.progress + QStringLiteral("%1/%2：").arg(k + 1).arg(total) + label + QStringLiteral("…");
        s.rebuild();
        std::exception_ptr failure;
        try {
            if (dub) {
                co_await dubAndMergeOne(code);
            } else {
                co_await scriptOne(code);
            }
        } catch (...) {
            // Kept instead of handled on the spot, so that the open test below comes first after
            // success and failure alike.
            failure = std::current_exception();
        }
        if (!studioOpen(self)) {
            co_return;
        }
        if (failure) {
            const QString message = ApiErrors::friendly(failure);
            // The status is what the editor colours and the error is what it shows in place of the
            // status label; both are set so the failure stays visible on the language after
            // errorText has moved on.
            UgcLocaleVariant& failed = variant(code);
            failed.status = QStringLiteral("failed");
            failed.error = message;
            // Throttling would meet the following languages too, so the loop stops. Those not yet
            // reached keep their former status, and the `throttled` flag keeps the closing text
            // from replacing this one. The save is left to runLanguageLoop().
            if (ApiErrors::isRateLimit(failure)) {
                s.errorText = message;
                s.statusLine = texts.throttled;
                s.rebuild();
                throttled = true;
                break;
            }
            // The message stays while the loop goes on, until another failure replaces it, so the
            // closing status line can appear together with an error.
            s.errorText = label + texts.failed + message + QStringLiteral("（继续尝试其余语言）");
            s.rebuild();
        }
        s.scheduleSave();
        // Spaces out the cloud jobs. The pause follows a failed language as well, and also the
        // last one, before the closing text is shown.
        co_await Clock::instance().delay(texts.pauseMs);
        if (!studioOpen(self)) {
            co_return;
        }
    }
    if (!throttled) {
        s.statusLine = texts.done;
        s.rebuild();
    }
}

QCoro::Task<> UgcLocaleStages::generateSelectedScripts()
{
    UgcStudioState& s = m_state;
    const QStringList codes = targets();
    // The first reason that applies is shown and nothing is started; the order goes from the ticks
    // to the steps to their texts, so each message names the next thing to do.
    std::optional<QString> refusal;
    if (codes.isEmpty()) {
        refusal = QStringLiteral("请先勾选要生成的语言变体（可多选，不必全选）");
    } else if (s.steps.isEmpty()) {
        refusal = QStringLiteral("请先添加分镜并生成母版口播");
    } else if (!baseSpeechesFilled()) {
        refusal = QStringLiteral("母版各段口播不能为空，请先生成段落脚本");
    }
    if (refusal) {
        s.errorText = refusal;
        s.rebuild();
        co_return;
    }
    // Filled by position in the order of the fields: start, progress, failed, throttled, done,
    // pause.
    const LoopTexts texts{QStringLiteral("开始生成变体口播文案（仅文案，确认后再配音）…"),
                          QStringLiteral("变体文案 "),
                          QStringLiteral(" 文案失败："),
                          QStringLiteral("遇到官方限流，已暂停后续变体文案"),
                          QStringLiteral("变体文案已生成。请检查并修改后，再点「确认文案并配音合成」。"),
                          kScriptPauseMs};
    co_await runLanguageLoop(texts, codes, false);
}

QCoro::Task<> UgcLocaleStages::scriptOne(QString code)
{
    UgcStudioState& s = m_state;
    QPointer<UgcStudioState> self(&s);
    const int count = stepCount();
    {
        // Scoped so that the reference cannot be used after the waits below.
        UgcLocaleVariant& v = variant(code);
        v.ensureLength(count);
        v.status = QStringLiteral("scripting");
        v.error.reset();
        // The old dubs and film speak the old text, so they are dropped before the request is
        // sent. If the job then fails, the former speeches are still there but every step has to
        // be dubbed again.
        v.dubVideoUrls = QList<std::optional<QString>>(count);
        v.localDubPaths = QList<std::optional<QString>>(count);
        v.mergedUrl.reset();
    }
    s.rebuild();

    Json steps = Json::array();
    for (const auto& step : s.steps) {
        // The base speech of every step goes out in step order; the answer is matched back by
        // position alone.
        Json entry = Json::object();
        entry["model"] = json::toStd(step->model);
        entry["speech"] = json::toStd(step->speech);
        steps.push_back(std::move(entry));
    }
    const std::shared_ptr<ApiService> api = s.api();
    Json answer = co_await api->ugcScripts(s.productDesc().trimmed(), s.productName().trimmed(), code, std::move(steps),
                                           s.visualAnalysis.value_or(QString()), true);
    const Json job = co_await UgcJobRecord::settle(api, std::move(answer), kScriptWaitMs);
    if (!studioOpen(self)) {
        co_return;
    }
    if (UgcJobRecord::failed(job)) {
        throw Failure(UgcJobRecord::failureText(job, QStringLiteral("脚本本地化失败")));
    }
    const Json written = UgcJobRecord::list(UgcJobRecord::result(job), "steps", QStringLiteral("variant scripts"));
    UgcLocaleVariant& v = variant(code);
    // The step list may have changed during the wait, so the lists are fitted again before they
    // are indexed.
    v.ensureLength(stepCount());
    for (int j = 0; j < v.speeches.size(); ++j) {
        // A step for which the answer has no object keeps its former speech, while an object
        // without a speech text empties it. With three steps and two answered objects, the third
        // passes only if it already had a text; a blank one fails the language.
        if (j < int(written.size()) && written.at(size_t(j)).is_object()) {
            v.speeches[j] = json::textOr(written.at(size_t(j)), "speech");
        }
        if (v.speeches.at(j).trimmed().isEmpty()) {
            throw Failure(QStringLiteral("第 %1 段口播为空").arg(j + 1));
        }
    }
    v.status = QStringLiteral("scripts_ready");
    v.error.reset();
    // The editor builds this number into the identity of its text fields, so a raised revision
    // makes it load the new texts. The first run of a language gives 1.
    s.localeScriptRevision[code] = s.localeScriptRevision.value(code, 0) + 1;
    s.rebuild();
    co_await s.refreshUser();
}

QCoro::Task<> UgcLocaleStages::dubAndMergeSelected()
{
    UgcStudioState& s = m_state;
    const QStringList codes = targets();
    std::optional<QString> refusal;
    if (codes.isEmpty()) {
        refusal = QStringLiteral("请先勾选要配音的语言变体");
    } else if (!hasBaseVideosReady()) {
        refusal = QStringLiteral("请先完成各段「原视频」生成，再做语言变体配音");
    } else if (!nonEmpty(s.voiceLocalPath)) {
        refusal = QStringLiteral("请先选择音色文件（变体配音需要）");
    } else {
        // Collects every language that is not ready, so that one message names them all.
        // findLocale() is used instead of variant() so that the check adds no empty entries.
        QStringList unready;
        for (const QString& code : codes) {
            UgcLocaleVariant* found = findLocale(s.locales, code);
            if (!found || !found->speechesReady(stepCount())) {
                unready.append(UgcLangs::label(code));
            }
        }
        if (!unready.isEmpty()) {
            refusal = QStringLiteral("请先生成并填写完整口播文案：") + unready.join(QStringLiteral("、"));
        }
    }
    if (refusal) {
        s.errorText = refusal;
        s.rebuild();
        co_return;
    }
    const LoopTexts texts{QStringLiteral("开始按确认文案配音并合成（顺序执行）…"),
                          QStringLiteral("变体配音 "),
                          QStringLiteral(" 配音失败："),
                          QStringLiteral("遇到官方限流，已暂停后续变体配音"),
                          QStringLiteral("变体配音处理结束"),
                          kDubPauseMs};
    co_await runLanguageLoop(texts, codes, true);
}

QCoro::Task<> UgcLocaleStages::dubAndMergeOne(QString code)
{
    UgcStudioState& s = m_state;
    QPointer<UgcStudioState> self(&s);
    {
        UgcLocaleVariant& v = variant(code);
        // Asked again although dubAndMergeSelected() did so at the start: the jobs of earlier
        // languages lie in between, and the texts or the voice may have changed. A throw here
        // marks this language alone as failed.
        if (!v.speechesReady(stepCount())) {
            throw Failure(QStringLiteral("口播文案不完整，请先生成或填写"));
        }
        if (!nonEmpty(s.voiceLocalPath)) {
            throw Failure(QStringLiteral("请先选择音色文件"));
        }
        v.status = QStringLiteral("dubbing");
        v.error.reset();
    }
    s.rebuild();
    const QString label = UgcLangs::label(code);
    // The step count is read anew on each turn because every turn waits on a job.
    for (int i = 0; i < stepCount(); ++i) {
        s.statusLine = label + QStringLiteral(" 配音 %1/%2…").arg(i + 1).arg(stepCount());
        s.rebuild();
        co_await dubOneStep(code, i, false);
        if (!studioOpen(self)) {
            co_return;
        }
    }
    co_await mergeOne(code);
    if (!studioOpen(self)) {
        co_return;
    }
    co_await s.refreshUser();
}

// Runs one step through its chain: upload the voice, submit the dub, wait for the job, note its
// address, download the file and store the path. `index` is zero-based for the lists, while the
// messages use index + 1.
QCoro::Task<> UgcLocaleStages::dubOneStep(QString code, int index, bool trackBusy)
{
    UgcStudioState& s = m_state;
    const std::shared_ptr<UgcStudioStep> step = s.stepAt(index);
    // aiBusy() is asked only for the button's call; the loop works under its own busy flag and
    // must not be turned away here.
    if (!step || (trackBusy && s.aiBusy())) {
        co_return;
    }
    QPointer<UgcStudioState> self(&s);
    const int n = index + 1;
    const QString label = UgcLangs::label(code);
    UgcLocaleVariant& v = variant(code);
    v.ensureLength(stepCount());
    if (v.speeches.at(index).trimmed().isEmpty()) {
        s.errorText = label + QStringLiteral(" 第 %1 段口播为空").arg(n);
        s.rebuild();
        co_return;
    }
    if (!nonEmpty(s.voiceLocalPath)) {
        s.errorText = QStringLiteral("请先选择音色文件");
        s.rebuild();
        co_return;
    }
    // The cloud needs an address it can fetch, so a local base video alone is not enough; it only
    // changes the wording of the refusal.
    const QString baseVideo = ApiService::resolveMediaUrl(step->videoUrl);
    if (baseVideo.isEmpty()) {
        const QString refusal =
            MediaCache::isLocalFile(step->localVideoPath)
                ? QStringLiteral("第 %1 段缺少可访问的原视频 URL，请重新生成本步视频后再配音").arg(n)
                : QStringLiteral("第 %1 段缺少原视频 URL").arg(n);
        // Inside the loop the refusal is thrown, so that eachLanguage() marks the language as
        // failed; from the button it is only shown.
        if (!trackBusy) {
            throw Failure(refusal);
        }
        s.errorText = refusal;
        s.rebuild();
        co_return;
    }
    const QString key = stepKey(code, index);
    if (trackBusy) {
        // From here on each path with the studio still open must reach the removal at the end, or
        // the step's controls would stay locked. That is why failures are caught below instead of
        // leaving the method.
        s.busyLocaleSteps.insert(key);
        s.errorText.reset();
        s.statusLine = label + QStringLiteral(" 第 %1 段重新配音中…").arg(n);
        v.error.reset();
        // The film contains the step that is about to be replaced, so it is dropped and "ready"
        // falls back to "scripts_ready". Any other status stays as it is.
        v.mergedUrl.reset();
        if (v.status == u"ready") {
            v.status = QStringLiteral("scripts_ready");
        }
        s.rebuild();
    }
    // Copied before the first wait, so that the job gets the text and voice of this moment even if
    // the variant is edited or its entry moves.
    const QString speech = v.speeches.at(index);
    const QString voice = *s.voiceLocalPath;
    const QString voiceLang = UgcLangs::normalize(s.scriptLang);
    const std::shared_ptr<ApiService> api = s.api();
    std::exception_ptr failure;
    try {
        const QString voiceUrl = co_await api->ensureRemoteAudio(voice);
        Json answer =
            co_await api->ugcDub(UgcLangs::normalize(code), speech, syncMode(code), baseVideo, voiceLang, voiceUrl);
        const Json job = co_await UgcJobRecord::settle(api, std::move(answer), kDubWaitMs);
        if (!studioOpen(self)) {
            co_return;
        }
        if (UgcJobRecord::failed(job)) {
            throw Failure(UgcJobRecord::failureText(job, QStringLiteral("配音失败")));
        }
        const QString dubUrl = UgcJobRecord::mediaUrl(UgcJobRecord::result(job), "video_url");
        if (dubUrl.isEmpty()) {
            throw Failure(QStringLiteral("配音未返回视频"));
        }
        {
            UgcLocaleVariant& dubbed = variant(code);
            dubbed.ensureLength(stepCount());
            // A step deleted during the wait may have left the list too short; its result is then
            // let go.
            if (index < dubbed.dubVideoUrls.size()) {
                // Stored before the download, so the address is kept even when the download fails;
                // mergeOne() takes it for a step without a local file.
                dubbed.dubVideoUrls[index] = dubUrl;
            }
        }
        // The time in milliseconds gives a repeated dub a name different from the earlier file's.
        // For the first step of "en" the name starts with "locale-en-step-0-".
        const QString name =
            QStringLiteral("locale-%1-step-%2-%3.mp4").arg(code).arg(index).arg(Clock::instance().nowMs());
        MediaCache cache;
        const QString path = co_await cache.downloadVideo(dubUrl, name);
        if (!studioOpen(self)) {
            co_return;
        }
        UgcLocaleVariant& dubbed = variant(code);
        dubbed.ensureLength(stepCount());
        if (index < dubbed.localDubPaths.size()) {
            dubbed.localDubPaths[index] = path;
        }
        dubbed.mergedUrl.reset();
        // Once the last missing dub is in, the language is ready to be merged. This also takes it
        // out of "failed" or "dubbing"; inside the loop mergeOne() then sets "merging".
        if (dubbed.speechesReady(stepCount()) && allLocalDubs(dubbed, stepCount())) {
            dubbed.status = QStringLiteral("scripts_ready");
        }
        if (trackBusy) {
            s.statusLine = label + QStringLiteral(" 第 %1 段配音完成。可预览，或重新合并该语言成片。").arg(n);
            s.rebuild();
            co_await s.refreshUser();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The loop's call ends here: no busy key was set, and dubAndMergeOne() passes the failure on
    // to eachLanguage().
    if (!trackBusy) {
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return;
    }
    if (!studioOpen(self)) {
        co_return;
    }
    // Only the error text is set and the status is kept, since one failed step does not fail the
    // whole language.
    if (failure) {
        UgcLocaleVariant& failed = variant(code);
        failed.error = ApiErrors::friendly(failure);
        s.errorText = label + QStringLiteral(" 第 %1 段：").arg(n) + *failed.error;
        s.rebuild();
    }
    s.busyLocaleSteps.remove(key);
    s.rebuild();
    s.scheduleSave();
}

QCoro::Task<> UgcLocaleStages::mergeFilm(QString code)
{
    UgcStudioState& s = m_state;
    UgcLocaleVariant* found = findLocale(s.locales, code);
    if (!found || s.aiBusy()) {
        co_return;
    }
    found->ensureLength(stepCount());
    QStringList missing;
    for (int i = 0; i < stepCount(); ++i) {
        // Each step needs its local file here. If the second and fourth are missing, the message
        // lists "2、4".
        if (!hasLocalDub(*found, i)) {
            missing.append(QString::number(i + 1));
        }
    }
    const QString label = UgcLangs::label(code);
    if (!missing.isEmpty()) {
        s.errorText = label + QStringLiteral(" 请先完成各段配音。缺少：第 ") + missing.join(QStringLiteral("、")) +
                      QStringLiteral(" 段");
        s.rebuild();
        co_return;
    }
    QPointer<UgcStudioState> self(&s);
    s.pipelineBusy = true;
    s.errorText.reset();
    s.rebuild();
    std::exception_ptr failure;
    try {
        co_await mergeOne(code);
        if (studioOpen(self)) {
            s.statusLine = label + QStringLiteral(" 成片已更新");
            s.rebuild();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!studioOpen(self)) {
        co_return;
    }
    if (failure) {
        // mergeOne() has already set "merging" when it throws, so the status has to be replaced
        // here or the language would seem to be merging still.
        UgcLocaleVariant& failed = variant(code);
        failed.status = QStringLiteral("failed");
        failed.error = ApiErrors::friendly(failure);
        s.errorText = failed.error;
        s.rebuild();
    }
    s.pipelineBusy = false;
    s.rebuild();
    s.scheduleSave();
}

QCoro::Task<> UgcLocaleStages::mergeOne(QString code)
{
    UgcStudioState& s = m_state;
    UgcLocaleVariant* found = findLocale(s.locales, code);
    if (!found) {
        co_return;
    }
    QPointer<UgcStudioState> self(&s);
    const int count = stepCount();
    found->ensureLength(count);
    found->status = QStringLiteral("merging");
    found->error.reset();
    s.statusLine = UgcLangs::label(code) + QStringLiteral(" 合并成片中…");
    s.rebuild();

    // Gathered in step order, which becomes the order of the film; a local file is preferred to
    // the dub's address.
    QStringList clips;
    for (int i = 0; i < count; ++i) {
        if (hasLocalDub(*found, i)) {
            clips.append(*found->localDubPaths.at(i));
        } else if (nonEmpty(found->dubVideoUrls.at(i))) {
            clips.append(ApiService::resolveMediaUrl(found->dubVideoUrls.at(i)));
        }
    }
    // Several steps with fewer than two clips cannot make a film. A single step is let through,
    // because its one clip is the film.
    if (clips.size() < 2 && count >= 2) {
        throw Failure(QStringLiteral("可合并片段不足（需各段配音完成）"));
    }
    std::optional<QString> film = found->mergedUrl;
    if (clips.size() == 1) {
        film = clips.first();
    } else if (clips.size() >= 2) {
        // Asked only when there is something to join, so a studio with one step gets its film
        // without ffmpeg.
        if (!FfmpegBin::isBundled()) {
            throw Failure(QStringLiteral("未找到自带 ffmpeg"));
        }
        LocalVideoMerge merger;
        film = co_await merger.merge(clips);
        if (!studioOpen(self)) {
            co_return;
        }
    }
    // Looked up again because the merge above may have waited, and `found` may no longer point at
    // the entry.
    UgcLocaleVariant& merged = variant(code);
    merged.mergedUrl = film;
    merged.status = QStringLiteral("ready");
    merged.error.reset();
    s.rebuild();
}

void UgcLocaleStages::onSpeechChanged(const QString& code, int index, const QString& text)
{
    UgcStudioState& s = m_state;
    UgcLocaleVariant& v = variant(code);
    v.ensureLength(stepCount());
    if (index < 0 || index >= stepCount()) {
        return;
    }
    v.speeches[index] = text;
    // In these states a film exists or is being made from the old text. The language goes back to
    // "scripts_ready" so that it can be dubbed and merged again.
    const bool dropsFilm = v.status == u"ready" || v.status == u"dubbing" || v.status == u"merging";
    if (dropsFilm) {
        v.status = QStringLiteral("scripts_ready");
        v.mergedUrl.reset();
    }
    // Only the edited step loses its dub, as the dubs of the other steps still match their texts.
    v.dubVideoUrls[index].reset();
    v.localDubPaths[index].reset();
    v.error.reset();
    // A redraw is needed only when the status has changed; ordinary typing would otherwise rebuild
    // the page on each key.
    if (dropsFilm) {
        s.rebuild();
    }
    s.scheduleSave();
}

void UgcLocaleStages::writeBackPreview(const QString& previewed, const QString& path, bool film)
{
    const auto matches = [&](const std::optional<QString>& entry) {
        // Matching the new path too makes a repeated write-back harmless: an entry that already
        // holds it is simply set to it again.
        return entry && (*entry == previewed || *entry == path);
    };
    // Bound by reference so that the entries change in place. With a single step the film can be
    // the same path as its dub, and then only the kind named by `film` is rewritten.
    for (auto& [code, v] : m_state.locales) {
        if (film) {
            if (matches(v.mergedUrl)) {
                v.mergedUrl = path;
            }
            continue;
        }
        for (auto& entry : v.localDubPaths) {
            if (matches(entry)) {
                entry = path;
            }
        }
    }
    m_state.rebuild();
}
