/*
 * Runs the per-step work of the studio: generating a first frame, generating a video from it, and
 * taking a frame from a file or another step. Both generating stages mark the step busy, pass a
 * submit and a handle closure to runWithRepeat(), then put a failure on the step, clear the busy
 * flag, redraw and save. The frame-taking stages make a copy and meet in setStepFirstFrame(). The
 * studio can close during an await, so its state is touched again only after studioOpen(); steps
 * are held by shared pointer and outlive their removal from the list.
 */
#include "features/ugc/ugc_step_stages.h"

#include "core/clock.h"
#include "core/failures.h"
#include "features/ugc/ugc_image_address.h"
#include "features/ugc/ugc_job_record.h"
#include "features/ugc/ugc_stage_guard.h"
#include "features/ugc/ugc_story_stages.h"
#include "features/ugc/ugc_studio_state.h"
#include "services/api_service.h"
#include "services/media_cache.h"
#include "utils/api_errors.h"

namespace {

// An address missing from an answer is stored as none, not as an empty string.
std::optional<QString> noneWhenEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// The banner names a download only while it runs: once it is over the banner shows again
// what it showed before, unless a stage has put a text of its own there meanwhile.
void endDownloadNote(UgcStudioState& s, const QString& note, const std::optional<QString>& before)
{
    // The note is recognised by its text, so it must be the same constant that was put on the
    // banner.
    if (s.statusLine == note) {
        s.statusLine = before;
    }
}

const QString kFrameNote = QStringLiteral("首帧已生成，正在保存到本地…");
const QString kVideoNote = QStringLiteral("视频已生成，正在下载到本地…");

}  // namespace

// Takes its arguments by value and uses no studio state: the coroutine owns what it needs for its
// whole run, and edits made meanwhile do not change the request.
QCoro::Task<Json> UgcStepStages::submitFirstFrame(std::shared_ptr<ApiService> api, Source source, UgcStudioStep request,
                                                  bool forceUpload)
{
    const QString image = co_await UgcImageAddress::forApi(api, source.localPath, source.remoteUrl, forceUpload);
    Json answer = co_await api->ugcFirstFrame(image, request.model, request.speech, request.visualPrompt);
    co_return co_await UgcJobRecord::settle(api, std::move(answer));
}

// stepIndex counts from 0 and stepTotal is the number of steps: the second of three steps is sent
// as 1 and 3.
QCoro::Task<Json> UgcStepStages::submitStep(std::shared_ptr<ApiService> api, Source source, UgcStudioStep request,
                                            int stepIndex, int stepTotal, bool forceUpload)
{
    const QString image = co_await UgcImageAddress::forApi(api, source.localPath, source.remoteUrl, forceUpload);
    Json answer =
        co_await api->ugcStep(image, request.model, request.speech, stepIndex, stepTotal, request.visualPrompt);
    co_return co_await UgcJobRecord::settle(api, std::move(answer));
}

// Submits a job, hands its record to `handle` and refreshes the user, with a second attempt that
// forces the upload when the source is a local file. `submit` and `handle` are references, so the
// caller must keep both alive until this task ends; the callers hold them as named locals across
// the await.
QCoro::Task<UgcStepStages::Outcome> UgcStepStages::runWithRepeat(QPointer<UgcStudioState> self, Source source,
                                                                 const Submit& submit, const Handle& handle)
{
    Outcome outcome;
    const bool local = MediaCache::isLocalFile(source.localPath);
    try {
        Json record = co_await submit(false);
        // A record that reports failure is submitted again at once. The second record goes to
        // `handle` with repeat false, whatever it says, so it is treated like a first answer.
        if (studioOpen(self) && UgcJobRecord::failed(record) && local) {
            record = co_await submit(true);
        }
        if (studioOpen(self)) {
            co_await handle(std::move(record), false);
        }
        if (studioOpen(self)) {
            co_await m_state.refreshUser();
        }
    } catch (...) {
        // A catch block cannot contain co_await, so the exception is kept and the repeat runs
        // after it.
        outcome.failure = std::current_exception();
        outcome.threw = true;
    }
    // This repeat is for exceptions and comes on top of the one above: a failed record, then a
    // forced submit that throws something worth repeating, makes three submissions in all.
    if (outcome.threw && studioOpen(self) && local && UgcJobRecord::worthRepeating(outcome.failure)) {
        // Cleared so that a successful repeat reports no failure. `threw` stays true and tells
        // generateFirstFrame() to check whether the old frame is still needed.
        outcome.failure = nullptr;
        try {
            Json record = co_await submit(true);
            if (studioOpen(self)) {
                co_await handle(std::move(record), true);
            }
            if (studioOpen(self)) {
                co_await m_state.refreshUser();
            }
        } catch (...) {
            outcome.failure = std::current_exception();
        }
    }
    // Read last, after the final await; a caller has to look at it before it touches the studio.
    outcome.closed = !studioOpen(self);
    co_return outcome;
}

// The studio may close while the question is open, hence the check before the storyboard is used.
// The stage that asked ends afterwards, so the user starts it again once the scripts exist.
QCoro::Task<> UgcStepStages::offerScripts(QString title, QString text)
{
    QPointer<UgcStudioState> self(&m_state);
    const bool agreed = co_await m_state.ask(std::move(title), std::move(text));
    if (agreed && studioOpen(self)) {
        co_await m_state.storyboard().generateScripts();
    }
}

// Clears the step's frame, keeps a backup of it and runs the job on the fusion image. The backup
// returns when the job fails: handleFrame() restores it for a failed record, the end of this
// method after an exception.
QCoro::Task<> UgcStepStages::generateFirstFrame(int index)
{
    UgcStudioState& s = m_state;
    const std::shared_ptr<UgcStudioStep> step = s.stepAt(index);
    if (!step) {
        co_return;
    }
    const int n = index + 1;
    // Inside the pipeline's own run the busy flag is its own.
    if (UgcStageGuard::stops(s, {{s.aiBusy() && !s.pipelineBusy, QStringLiteral("请等待当前 AI 任务完成后再生成首帧")},
                                 {!s.hasFusionAsset(), QStringLiteral("缺少融合图")}})) {
        co_return;
    }
    // Speech and prompt are both missing here; below, only the prompt is. A step with a prompt but
    // no speech passes both checks and goes on to generate.
    if (step->speech.trimmed().isEmpty() && step->visualPrompt.trimmed().isEmpty()) {
        co_await offerScripts(
            QStringLiteral("尚未生成段落脚本"),
            QStringLiteral("第 %1 段还没有段落脚本，生成首帧前需要先有脚本。要现在生成段落脚本吗？").arg(n));
        co_return;
    }
    if (step->visualPrompt.trimmed().isEmpty()) {
        co_await offerScripts(QStringLiteral("缺少视觉 Prompt"),
                              QStringLiteral("第 %1 段缺少视觉 Prompt。要现在重新生成段落脚本吗？").arg(n));
        co_return;
    }
    QPointer<UgcStudioState> self(&s);
    step->busyFrame = true;
    step->error.reset();
    step->status = QStringLiteral("first_frame");
    // Videos are made from the first frame, so they go when it is replaced.
    step->dropVideos();
    s.errorText.reset();
    s.rebuild();

    // Moves the frame out of the step in one go: the page shows none while the job runs, and `old`
    // is the only place that still knows it.
    FrameBackup old{std::exchange(step->firstFrameLocalPath, std::nullopt),
                    std::exchange(step->firstFrameUrl, std::nullopt)};
    co_await MediaCache::evictLocalImage(old.localPath);
    if (!studioOpen(self)) {
        co_return;
    }
    s.rebuild();

    const std::shared_ptr<ApiService> api = s.api();
    const Source source{s.fusionLocalPath, s.fusionImageUrl};
    // A snapshot of the step: both attempts send the same speech and prompt, even if the step is
    // edited between them.
    const UgcStudioStep request = *step;
    // Named: GCC 12 destroys a closure temporary in a co_await operand twice.
    const Submit submit = [api, source, request](bool force) { return submitFirstFrame(api, source, request, force); };
    const Handle handle = [this, step, old, n](Json record, bool repeat) {
        return handleFrame(step, std::move(record), old, n, repeat);
    };
    const Outcome outcome = co_await runWithRepeat(self, source, submit, handle);
    if (outcome.closed) {
        co_return;
    }
    if (outcome.failure) {
        step->error = ApiErrors::friendly(outcome.failure);
    }
    // Also true after a repeat that succeeded, so only the fields still empty are filled: a new
    // path and address written by the repeat stay.
    if (outcome.threw) {
        if (!step->firstFrameLocalPath) {
            step->firstFrameLocalPath = old.localPath;
        }
        if (!step->firstFrameUrl) {
            step->firstFrameUrl = old.remoteUrl;
        }
    }
    step->busyFrame = false;
    s.rebuild();
    s.scheduleSave();
}

// Writes a frame job's record into the step. In a first pass a failed download is caught here and
// becomes the step's error, with the remote address kept; in a repeat it is thrown on to
// runWithRepeat(), which reports it as the outcome's failure.
QCoro::Task<> UgcStepStages::handleFrame(std::shared_ptr<UgcStudioStep> step, Json record, FrameBackup old, int number,
                                         bool repeat)
{
    UgcStudioState& s = m_state;
    QPointer<UgcStudioState> self(&s);
    if (UgcJobRecord::failed(record)) {
        step->error = UgcJobRecord::failureText(record, QStringLiteral("首帧失败"));
        step->firstFrameLocalPath = old.localPath;
        step->firstFrameUrl = old.remoteUrl;
        co_return;
    }
    const QString url = UgcJobRecord::mediaUrl(UgcJobRecord::result(record), "image_url");
    step->firstFrameUrl = noneWhenEmpty(url);
    if (!url.isEmpty()) {
        const QString hint = QStringLiteral("frame-%1-%2").arg(s.draftId()).arg(number);
        if (repeat) {
            MediaCache cache;
            const QString local = co_await cache.downloadImage(url, hint);
            if (!studioOpen(self)) {
                co_return;
            }
            step->firstFrameLocalPath = local;
        } else {
            const std::optional<QString> banner = s.statusLine;
            // While this step's video is running, the banner is left to that job.
            if (!step->busyVideo) {
                s.statusLine = kFrameNote;
                s.rebuild();
            }
            std::exception_ptr downloadFailure;
            QString local;
            try {
                MediaCache cache;
                local = co_await cache.downloadImage(url, hint);
            } catch (...) {
                downloadFailure = std::current_exception();
            }
            // The failure is looked at only after this check and after the banner is put back, so
            // success and failure both end the note.
            if (!studioOpen(self)) {
                co_return;
            }
            endDownloadNote(s, kFrameNote, banner);
            if (downloadFailure) {
                step->error = QStringLiteral("首帧本地下载失败：") + ApiErrors::friendly(downloadFailure);
            } else {
                step->firstFrameLocalPath = local;
            }
        }
    }
    step->status = QStringLiteral("first_frame_ready");
    // The first pass may have left an error on the step; a repeat that got this far replaces it.
    if (repeat) {
        step->error.reset();
    }
}

// Like generateFirstFrame(), but the source is the step's own first frame and there is no backup:
// after a failure the cleared local video and dub stay cleared.
QCoro::Task<> UgcStepStages::runVideo(int index)
{
    UgcStudioState& s = m_state;
    const std::shared_ptr<UgcStudioStep> step =
        UgcStageGuard::idleStep(s, index, QStringLiteral("请等待当前 AI 任务完成后再生成本步视频"));
    // The order matters: with no step the second half is not evaluated, so its hasFirstFrame()
    // never meets a null pointer.
    if (!step || UgcStageGuard::stops(s, {{!step->hasFirstFrame(), QStringLiteral("请先生成首帧图")}})) {
        co_return;
    }
    QPointer<UgcStudioState> self(&s);
    step->busyVideo = true;
    step->error.reset();
    step->status = QStringLiteral("video");
    step->localVideoPath.reset();
    // A dub belongs to the video it was made from, so it is cleared together with the local file.
    step->dubVideoUrl.reset();
    step->localDubVideoPath.reset();
    s.errorText.reset();
    s.rebuild();

    const std::shared_ptr<ApiService> api = s.api();
    const Source source{step->firstFrameLocalPath, step->firstFrameUrl};
    const UgcStudioStep request = *step;
    const int total = int(s.steps.size());
    const Submit submit = [api, source, request, index, total](bool force) {
        return submitStep(api, source, request, index, total, force);
    };
    const Handle handle = [this, step](Json record, bool repeat) {
        return handleVideo(step, std::move(record), repeat);
    };
    const Outcome outcome = co_await runWithRepeat(self, source, submit, handle);
    if (outcome.closed) {
        co_return;
    }
    if (outcome.failure) {
        step->error = ApiErrors::friendly(outcome.failure);
    }
    step->busyVideo = false;
    s.rebuild();
    s.scheduleSave();
}

// Takes the status from the record first, so the early returns below leave the job's own status on
// the step.
QCoro::Task<> UgcStepStages::handleVideo(std::shared_ptr<UgcStudioStep> step, Json record, bool repeat)
{
    UgcStudioState& s = m_state;
    step->status = UgcJobRecord::status(record);
    if (UgcJobRecord::failed(record)) {
        step->error = UgcJobRecord::failureText(record, QStringLiteral("视频失败"));
        co_return;
    }
    const std::optional<Json> result = UgcJobRecord::result(record);
    if (!result) {
        co_return;
    }
    const QString url = UgcJobRecord::mediaUrl(result, "video_url");
    step->videoUrl = noneWhenEmpty(url);
    if (url.isEmpty()) {
        if (!repeat) {
            const QString note = UgcJobRecord::text(result, "note");
            // The record's own note explains a missing address better than the fixed text, which
            // is used only when the note is empty.
            step->error = note.isEmpty() ? QStringLiteral("无视频 URL（可能是模拟模式）") : note;
        }
        co_return;
    }
    const std::optional<QString> banner = s.statusLine;
    if (!repeat && !step->busyDub) {
        s.statusLine = kVideoNote;
        s.rebuild();
    }
    // Has to come before the download: downloadStepVideo() writes its failure into step->error,
    // and a later reset would wipe it.
    if (repeat) {
        step->error.reset();
    }
    QPointer<UgcStudioState> self(&s);
    co_await downloadStepVideo(step, url);
    // Written before the studio check because it touches only the step, which this coroutine keeps
    // alive.
    step->status = QStringLiteral("video_ready");
    if (studioOpen(self)) {
        endDownloadNote(s, kVideoNote, banner);
    }
}

// Downloads a video and stores path and address as the pair chosen by asDub. A failure does not
// throw: it goes to step->error, the result is none and the stored pair stays as it was. No studio
// state is used, so there is no check after the await.
QCoro::Task<std::optional<QString>> UgcStepStages::downloadStepVideo(std::shared_ptr<UgcStudioStep> step, QString url,
                                                                     QString tag, bool asDub)
{
    // At 5000 ms with the tag "a" the name is step-5000-a.mp4; without a tag it is step-5000.mp4.
    QString name = QStringLiteral("step-") + QString::number(Clock::instance().nowMs());
    if (!tag.isEmpty()) {
        name += QLatin1Char('-') + tag;
    }
    name += QStringLiteral(".mp4");
    QString path;
    std::exception_ptr failure;
    try {
        MediaCache cache;
        path = co_await cache.downloadVideo(url, name);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        step->error = QStringLiteral("视频已生成，但本地下载失败：") + failureMessage(failure);
        co_return std::nullopt;
    }
    if (asDub) {
        step->localDubVideoPath = path;
        step->dubVideoUrl = url;
    } else {
        step->localVideoPath = path;
        step->videoUrl = url;
    }
    co_return path;
}

// The work itself is in copyPickedFirstFrame(), so that what it throws reaches ended() and the
// studio's error line, not the step's.
QCoro::Task<> UgcStepStages::pickFirstFrame(int index, QString path)
{
    UgcStudioState& s = m_state;
    const std::shared_ptr<UgcStudioStep> step =
        UgcStageGuard::idleStep(s, index, QStringLiteral("请等待当前 AI 任务完成后再操作"));
    if (!step || UgcStageGuard::stops(s, {{!MediaCache::isLocalFile(path), QStringLiteral("所选文件不存在")}})) {
        co_return;
    }
    co_await UgcStageGuard::ended(s, copyPickedFirstFrame(step, std::move(path), index + 1));
}

QCoro::Task<> UgcStepStages::copyPickedFirstFrame(std::shared_ptr<UgcStudioStep> step, QString path, int number)
{
    UgcStudioState& s = m_state;
    QPointer<UgcStudioState> self(&s);
    // The step refers to a copy and not to the picked file. A picked image has no remote address,
    // so none is passed on and the old one is cleared.
    const QString copy =
        co_await MediaCache::copyLocalImage(path, QStringLiteral("frame-ugc-%1-%2-pick").arg(s.draftId()).arg(number));
    if (!studioOpen(self)) {
        co_return;
    }
    co_await setStepFirstFrame(step, copy, std::nullopt, QStringLiteral("已为第 %1 段选用首帧图").arg(number));
}

// Gives 0-based indexes in story order, leaving out the step itself; the list is empty when no
// other step has a frame.
QList<int> UgcStepStages::otherFrameCandidates(int index) const
{
    QList<int> candidates;
    for (int i = 0; i < m_state.steps.size(); ++i) {
        if (i != index && m_state.steps.at(i)->hasFirstFrame()) {
            candidates.append(i);
        }
    }
    return candidates;
}

// A missing source or target ends it quietly. The indexes go on as step numbers counted from 1,
// for the file name and the message.
QCoro::Task<> UgcStepStages::applyFirstFrameFromStep(int from, int to)
{
    UgcStudioState& s = m_state;
    const std::shared_ptr<UgcStudioStep> source = s.stepAt(from);
    const std::shared_ptr<UgcStudioStep> target = s.stepAt(to);
    if (!source || !target) {
        co_return;
    }
    co_await UgcStageGuard::ended(s, copyFirstFrame(source, target, from + 1, to + 1));
}

// `m` is the source's number and `n` the target's: a copy from step 1 to step 3 has a name ending
// in -3-from-1.
QCoro::Task<> UgcStepStages::copyFirstFrame(std::shared_ptr<UgcStudioStep> source,
                                            std::shared_ptr<UgcStudioStep> target, int m, int n)
{
    UgcStudioState& s = m_state;
    QPointer<UgcStudioState> self(&s);
    const QString hint = QStringLiteral("frame-ugc-%1-%2-from-%3").arg(s.draftId()).arg(n).arg(m);
    QString copy;
    // The local file is preferred and the remote address is the fallback; the prefix "http" also
    // matches https. With neither, `copy` stays empty and the Failure below reaches the error line
    // through ended().
    if (MediaCache::isLocalFile(source->firstFrameLocalPath)) {
        copy = co_await MediaCache::copyLocalImage(*source->firstFrameLocalPath, hint);
    } else if (source->firstFrameUrl && source->firstFrameUrl->startsWith(QLatin1String("http"))) {
        MediaCache cache;
        copy = co_await cache.downloadImage(*source->firstFrameUrl, hint);
    }
    // Checked before the empty copy, so a closed studio ends quietly and raises no failure.
    if (!studioOpen(self)) {
        co_return;
    }
    if (copy.isEmpty()) {
        throw Failure(QStringLiteral("源分镜没有可用的首帧文件"));
    }
    co_await setStepFirstFrame(target, copy, source->firstFrameUrl,
                               QStringLiteral("已使用第 %1 段首帧作为第 %2 段首帧").arg(m).arg(n));
}

// The common end of picking and copying: swaps the frame and clears what depended on the old one,
// namely the videos, the original-audio choice and the error.
QCoro::Task<> UgcStepStages::setStepFirstFrame(std::shared_ptr<UgcStudioStep> step, std::optional<QString> localPath,
                                               std::optional<QString> remoteUrl, QString message)
{
    UgcStudioState& s = m_state;
    // The step may have been removed while its image was copied; then the result is dropped and
    // the banner stays unchanged.
    if (s.indexOf(step) < 0) {
        co_return;
    }
    QPointer<UgcStudioState> self(&s);
    co_await MediaCache::evictLocalImage(step->firstFrameLocalPath);
    if (!studioOpen(self)) {
        co_return;
    }
    step->firstFrameLocalPath = std::move(localPath);
    step->firstFrameUrl = std::move(remoteUrl);
    step->dropVideos();
    step->useOriginalAudio = false;
    step->error.reset();
    step->status = QStringLiteral("first_frame");
    s.errorText.reset();
    s.statusLine = std::move(message);
    s.rebuild();
    s.scheduleSave();
}
