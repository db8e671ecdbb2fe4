/*
 * Runs the last steps of the studio as coroutines that work directly on the shared studio state.
 * Each one checks its preconditions, sets busy flags and status text, awaits the slow work, then
 * writes the outcome back, rebuilds the page and schedules a save. The state may go away during an
 * await, so a QPointer to it is tested with studioOpen before it is used again. Steps are held by
 * shared_ptr and therefore outlive their removal from the storyboard. Dubbing and the
 * original-sound choice leave files and a flag on the step, and the merge reads these to pick one
 * clip per step.
 */
#include "features/ugc/ugc_film_stages.h"

#include "core/failures.h"
#include "features/ugc/ugc_job_record.h"
#include "features/ugc/ugc_stage_guard.h"
#include "features/ugc/ugc_step_stages.h"
#include "features/ugc/ugc_studio_state.h"
#include "models/ugc_langs.h"
#include "services/api_service.h"
#include "services/local_video_merge.h"
#include "services/media_cache.h"
#include "utils/api_errors.h"
#include "utils/ffmpeg_bin.h"

namespace {

// QCoro moves from what `co_return` names, so a step's field is handed out as a copy.
std::optional<QString> copyOf(const std::optional<QString>& field) { return field; }

}  // namespace

// Sends the step's video address, speech and voice sample to the server, waits for the job and
// downloads the dubbed film into the step. The step's status goes from "dubbing" to the status of
// the job, and to "dubbed" only after the download has finished.
QCoro::Task<> UgcFilmStages::runDub(int index)
{
    UgcStudioState& s = m_state;
    const std::shared_ptr<UgcStudioStep> step =
        UgcStageGuard::idleStep(s, index, QStringLiteral("请等待当前 AI 任务完成后再配音"));
    // The null test comes first: the conditions dereference the step and are evaluated only when
    // there is one.
    if (!step || UgcStageGuard::stops(
                     s, {{!step->hasOriginal() && (!step->videoUrl || step->videoUrl->isEmpty()),
                          QStringLiteral("请先生成本步视频")},
                         {!s.voiceLocalPath || s.voiceLocalPath->isEmpty(), QStringLiteral("请先选择音色文件，再配音")},
                         {step->speech.trimmed().isEmpty(), QStringLiteral("口播文案为空，无法配音")}})) {
        co_return;
    }
    // The reference s would dangle if the state were destroyed during an await, so every later use
    // of it after an await sits behind a test of this pointer.
    QPointer<UgcStudioState> self(&s);
    step->busyDub = true;
    // clipForMerge prefers the original sound while this flag is set, so a new dub would be passed
    // over if it stayed on. It is cleared at the start and remains off when the dubbing fails.
    step->useOriginalAudio = false;
    step->error.reset();
    step->status = QStringLiteral("dubbing");
    s.errorText.reset();
    s.statusLine = QStringLiteral("配音中（TTS + 对口型，不裁剪画面）…");
    s.rebuild();

    // Service, voice path and language are copied before the first await, so a change in the
    // studio meanwhile does not mix two settings in one job.
    const std::shared_ptr<ApiService> api = s.api();
    const QString voice = *s.voiceLocalPath;
    const QString lang = UgcLangs::normalize(s.scriptLang);
    std::exception_ptr failure;
    try {
        const QString voiceUrl = co_await api->ensureRemoteAudio(voice);
        if (!studioOpen(self)) {
            co_return;
        }
        // The check at the top also accepts a step that has only a local file, but the server
        // needs an address. Such a step ends here, and the message reaches step->error through the
        // catch below.
        if (!step->videoUrl || step->videoUrl->isEmpty()) {
            throw Failure(QStringLiteral("缺少可访问的视频 URL，请重新生成本步视频后再配音"));
        }
        Json answer = co_await api->ugcDub(lang, step->speech, QStringLiteral("silence"),
                                           ApiService::resolveMediaUrl(step->videoUrl), lang, voiceUrl);
        // The answer to the request may not be the final job record, so settle gets it together
        // with the wait limit of 1200 * 1000 = 1,200,000 ms, which is 20 minutes.
        const Json job = co_await UgcJobRecord::settle(api, std::move(answer), kDubWaitMs);
        if (!studioOpen(self)) {
            co_return;
        }
        step->status = UgcJobRecord::status(job);
        if (UgcJobRecord::failed(job)) {
            step->error = UgcJobRecord::failureText(job, QStringLiteral("配音失败"));
        } else if (const std::optional<Json> result = UgcJobRecord::result(job)) {
            const QString dubUrl = UgcJobRecord::mediaUrl(result, "video_url");
            if (!dubUrl.isEmpty()) {
                s.statusLine = QStringLiteral("配音完成，正在下载…");
                s.rebuild();
                co_await UgcStepStages::downloadStepVideo(step, dubUrl, QStringLiteral("dub"), true);
                if (!studioOpen(self)) {
                    co_return;
                }
                step->status = QStringLiteral("dubbed");
            } else {
                // A result without a video address counts as an error; the server's own note is
                // preferred to the general text.
                const QString note = UgcJobRecord::text(result, "note");
                step->error = note.isEmpty() ? QStringLiteral("配音未返回视频") : note;
            }
        }
        co_await s.refreshUser();
    } catch (...) {
        // The exception is only stored here, so success and failure share the ending below, which
        // first checks that the studio is still open.
        failure = std::current_exception();
    }
    if (!studioOpen(self)) {
        co_return;
    }
    if (failure) {
        step->error = failureMessage(failure);
    }
    step->busyDub = false;
    // Tests the status and not the stored failure: a dub that is already downloaded is still
    // announced when refreshUser throws afterwards.
    if (step->status == QLatin1String("dubbed")) {
        s.statusLine = QStringLiteral("配音完成");
    }
    s.rebuild();
    s.scheduleSave();
}

// Marks the step to go into the film with its own sound, fetching the video first when only a web
// address is known. An existing dub stays on the step, and a later runDub clears the mark again.
QCoro::Task<> UgcFilmStages::useOriginalAudio(int index)
{
    UgcStudioState& s = m_state;
    const std::shared_ptr<UgcStudioStep> step =
        UgcStageGuard::idleStep(s, index, QStringLiteral("请等待当前 AI 任务完成后再操作"));
    if (!step) {
        co_return;
    }
    const int n = index + 1;
    if (!step->hasOriginal() && step->videoUrl && step->videoUrl->startsWith(QLatin1String("http"))) {
        s.statusLine = QStringLiteral("正在下载原视频以便使用原音…");
        s.rebuild();
        // Anything but Done ends the method here, before the state is touched again.
        if (co_await UgcStageGuard::ended(s, fetchOriginal(step, n)) != UgcStageGuard::End::Done) {
            co_return;
        }
    }
    // Tested again after the download, and also reached by steps whose address does not start with
    // "http", for which no download is tried.
    if (UgcStageGuard::stops(s, {{!step->hasOriginal(), QStringLiteral("请先生成本步视频，才能使用原音")}})) {
        co_return;
    }
    step->useOriginalAudio = true;
    step->error.reset();
    step->status = QStringLiteral("original_audio");
    s.errorText.reset();
    s.statusLine = QStringLiteral("第 %1 段将使用原音，合并时跳过配音").arg(n);
    s.rebuild();
    s.scheduleSave();
}

// Requires videoUrl to hold a value, which the caller has checked. The step is taken by value so
// that the coroutine keeps it alive, and the path is stored only if the studio is still open.
QCoro::Task<> UgcFilmStages::fetchOriginal(std::shared_ptr<UgcStudioStep> step, int number)
{
    QPointer<UgcStudioState> self(&m_state);
    MediaCache cache;
    const QString path = co_await cache.downloadVideo(*step->videoUrl, QStringLiteral("ugc-orig-%1").arg(number));
    if (studioOpen(self)) {
        step->localVideoPath = path;
    }
}

int UgcFilmStages::mergeReadyCount() const
{
    return int(std::count_if(m_state.steps.begin(), m_state.steps.end(),
                             [](const auto& step) { return step->hasAnyVideo(); }));
}

// Counts steps with any video, not only dubbed ones. One ready step gives false, two of three give
// false, and three of three give true.
bool UgcFilmStages::allDubsReady() const
{
    return m_state.steps.size() >= 2 && mergeReadyCount() == m_state.steps.size();
}

// The order decides which sound is heard: the original if the user asked for it, then the dub,
// then the original as a fallback. A step marked for original sound but holding only a local dub
// yields the dub.
std::optional<QString> UgcFilmStages::clipForMerge(const UgcStudioStep& step)
{
    if (step.useOriginalAudio && step.hasOriginal()) {
        return step.localVideoPath;
    }
    if (step.hasDub()) {
        return step.localDubVideoPath;
    }
    if (step.hasOriginal()) {
        return step.localVideoPath;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> UgcFilmStages::ensureOriginalLocal(std::shared_ptr<UgcStudioStep> step)
{
    if (step->hasOriginal()) {
        co_return copyOf(step->localVideoPath);
    }
    const QString url = step->videoUrl ? step->videoUrl->trimmed() : QString();
    if (url.isEmpty()) {
        co_return std::nullopt;
    }
    co_await UgcStepStages::downloadStepVideo(step, url, QStringLiteral("orig"));
    // The download stores its file in the step, so the step is asked again and an unusable file
    // gives no clip.
    co_return step->hasOriginal() ? copyOf(step->localVideoPath) : std::nullopt;
}

// Follows the same preference as clipForMerge but tries a download before moving on to the next
// choice. Exceptions are not caught here, so during a merge they end up in the catch of merge().
QCoro::Task<std::optional<QString>> UgcFilmStages::ensureClipForMerge(std::shared_ptr<UgcStudioStep> step)
{
    if (step->useOriginalAudio) {
        if (const std::optional<QString> original = co_await ensureOriginalLocal(step)) {
            co_return original;
        }
    }
    if (step->hasDub()) {
        co_return copyOf(step->localDubVideoPath);
    }
    const QString dubUrl = step->dubVideoUrl ? step->dubVideoUrl->trimmed() : QString();
    if (!dubUrl.isEmpty()) {
        co_await UgcStepStages::downloadStepVideo(step, dubUrl, QStringLiteral("dub"), true);
        if (step->hasDub()) {
            co_return copyOf(step->localDubVideoPath);
        }
    }
    if (const std::optional<QString> original = co_await ensureOriginalLocal(step)) {
        co_return original;
    }
    co_return clipForMerge(*step);
}

// Collects one local clip per step in storyboard order and joins them on this machine. A single
// step without a clip stops the merge, so the film is never built with a gap. On failure mergedUrl
// keeps its former value.
QCoro::Task<> UgcFilmStages::merge()
{
    UgcStudioState& s = m_state;
    QStringList notReady;
    for (int i = 0; i < s.steps.size(); ++i) {
        if (!s.steps.at(i)->hasAnyVideo()) {
            // Numbers are one-based for the message: with three steps and no video for the second,
            // it names segment 2.
            notReady.append(QString::number(i + 1));
        }
    }
    if (UgcStageGuard::stops(
            s, {{s.steps.isEmpty(), QStringLiteral("请先添加分镜并生成本步视频")},
                {s.steps.size() < 2, QStringLiteral("至少需要 2 段视频才能合并成片")},
                {!notReady.isEmpty(), QStringLiteral("请先为各段生成视频后再合并。未就绪：第 ") +
                                          notReady.join(QStringLiteral("、")) + QStringLiteral(" 段")}})) {
        co_return;
    }
    // Looked up only once the storyboard is ready.
    if (UgcStageGuard::stops(
            s, {{!FfmpegBin::isBundled(),
                 QStringLiteral("未找到自带 ffmpeg。请运行 scripts/ensure-ffmpeg-windows 后重新构建。")}})) {
        co_return;
    }
    QPointer<UgcStudioState> self(&s);
    s.pipelineBusy = true;
    s.errorText.reset();
    s.statusLine = QStringLiteral("准备各段视频（有配音用配音版，否则用原视频）…");
    s.rebuild();

    // A copy of the list, so adding, removing or moving steps during the downloads does not
    // disturb the loop or the order of the clips.
    const QList<std::shared_ptr<UgcStudioStep>> storyboard = s.steps;
    std::exception_ptr failure;
    try {
        QStringList clips;
        for (int i = 0; i < storyboard.size(); ++i) {
            const int n = i + 1;
            s.statusLine = QStringLiteral("准备第 %1/%2 段…").arg(n).arg(s.steps.size());
            s.rebuild();
            const std::optional<QString> clip = co_await ensureClipForMerge(storyboard.at(i));
            if (!studioOpen(self)) {
                co_return;
            }
            if (!clip || clip->isEmpty()) {
                // This return bypasses the shared ending, so it has to release pipelineBusy and
                // save by itself.
                s.pipelineBusy = false;
                s.errorText = QStringLiteral("第 %1 段没有可用视频（配音或原视频）").arg(n);
                s.rebuild();
                s.scheduleSave();
                co_return;
            }
            clips.append(*clip);
        }
        s.statusLine = QStringLiteral("本机重编码合并成片（共 %1 段，按段序）…").arg(clips.size());
        s.rebuild();
        LocalVideoMerge merger;
        const QString film = co_await merger.merge(clips);
        if (!studioOpen(self)) {
            co_return;
        }
        s.mergedUrl = film;
        s.statusLine = QStringLiteral("成片合并完成（") + film + QStringLiteral("）");
    } catch (...) {
        failure = std::current_exception();
    }
    if (!studioOpen(self)) {
        co_return;
    }
    if (failure) {
        s.errorText = failureMessage(failure);
    }
    s.pipelineBusy = false;
    s.rebuild();
    s.scheduleSave();
}

// Asks the user, has the server cancel the active jobs and then releases the busy marks of this
// page. Without a question callback nothing is confirmed and nothing is cancelled.
QCoro::Task<> UgcFilmStages::cancelStuckServerJob()
{
    UgcStudioState& s = m_state;
    if (s.cancellingJobs) {
        co_return;
    }
    QPointer<UgcStudioState> self(&s);
    // The callback is copied into the coroutine so that the callable outlives the await even if
    // the state is destroyed while the question is open.
    UgcStudioState::StuckJobsQuestion question = s.askCancelStuckJobs;
    const bool confirmed = question ? co_await question() : false;
    if (!confirmed || !studioOpen(self)) {
        co_return;
    }
    s.cancellingJobs = true;
    s.rebuild();
    const std::shared_ptr<ApiService> api = s.api();
    qint64 count = 0;
    std::exception_ptr failure;
    try {
        count = co_await api->cancelActiveJobs();
        co_await s.refreshUser();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!studioOpen(self)) {
        co_return;
    }
    // Done for success and failure alike: the page must become usable again even when the server
    // could not be reached, and the error text below says so.
    s.clearLocalAiBusy();
    if (failure) {
        s.errorText = QStringLiteral("取消服务器任务失败：") + ApiErrors::friendly(failure) +
                      QStringLiteral("。已先解除本页占用；若仍提示进行中，请稍后重试。");
    } else {
        s.errorText.reset();
        s.statusLine = count != 0 ? QStringLiteral("已取消 %1 个卡住的任务，积分已退回，可以继续。").arg(count)
                                  : QStringLiteral("没有占用中的服务器任务，本页占用已解除，可以继续。");
        for (const auto& step : s.steps) {
            // Only errors that speak of a stuck job are cleared, since the cancel settles those;
            // other step errors stay visible.
            if (step->error && ApiErrors::looksStuck(*step->error)) {
                step->error.reset();
            }
        }
    }
    s.rebuild();
    // The banner and the step errors are stored.
    s.scheduleSave();
    // Released last, after the outcome has been shown and the save scheduled, and the second
    // rebuild makes the page reflect it.
    s.cancellingJobs = false;
    s.rebuild();
}
