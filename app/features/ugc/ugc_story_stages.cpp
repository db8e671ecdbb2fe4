/*
 * Carries the storyboard from two source pictures to first frames, as coroutines that read and
 * write one shared UgcStudioState. The two public stages check their preconditions, raise the busy
 * flags and hand the work to a private coroutine that reports failures by throwing. The fusion
 * work ends in the visual analysis, whose text the script work sends on; the script work ends by
 * making first frames through stepJobs(). The state can close or vanish during a wait, so it is
 * tested with studioOpen() or the guard's Closed result before it is used again.
 */
#include "features/ugc/ugc_story_stages.h"

#include "core/failures.h"
#include "features/ugc/ugc_image_address.h"
#include "features/ugc/ugc_job_record.h"
#include "features/ugc/ugc_stage_guard.h"
#include "features/ugc/ugc_step_stages.h"
#include "features/ugc/ugc_studio_state.h"
#include "services/media_cache.h"
#include "utils/api_errors.h"

// The comparison ignores case, so "Sora" gets the product label too; any other value, even an
// empty one, gets the person label.
QString UgcStoryStages::modelLabel(const QString& model)
{
    return model.toLower() == QLatin1String("sora") ? QStringLiteral("产品特写") : QStringLiteral("人物分镜");
}

// Holds both busy flags around fuse(), which therefore needs no cleanup of its own on the paths
// where it throws.
QCoro::Task<> UgcStoryStages::generateFusion()
{
    UgcStudioState& s = m_state;
    if (UgcStageGuard::stops(s, {{!s.modelLocalPath || !s.productLocalPath,
                                  QStringLiteral("请先选择模特图和产品/场景图（可从模版库选用）")},
                                 {s.productName().trimmed().isEmpty(), QStringLiteral("请填写商品名称")}})) {
        co_return;
    }
    QPointer<UgcStudioState> self(&s);
    s.pipelineBusy = true;
    s.fusionBusy = true;
    s.errorText.reset();
    s.statusLine = QStringLiteral("上传图片并生成融合图…");
    s.rebuild();

    // The path leaves the state before the wait, so nothing drawn or saved meanwhile points at the
    // evicted image. The old fusionImageUrl stays until fuse() has a new one.
    const std::optional<QString> oldLocal = std::exchange(s.fusionLocalPath, std::nullopt);
    co_await MediaCache::evictLocalImage(oldLocal);
    if (!studioOpen(self)) {
        co_return;
    }
    s.rebuild();

    // After Closed the reference `s` may dangle, so the flags are not touched; for any other
    // result they are released below.
    if (co_await UgcStageGuard::ended(s, fuse()) == UgcStageGuard::End::Closed) {
        co_return;
    }
    s.pipelineBusy = false;
    s.fusionBusy = false;
    s.rebuild();
}

// Dereferences both local paths unchecked, relying on the test in generateFusion(). Paths and
// draft id are copied before the first wait, so later picks do not change what this run uploads or
// how it names its file.
QCoro::Task<> UgcStoryStages::fuse()
{
    UgcStudioState& s = m_state;
    QPointer<UgcStudioState> self(&s);
    const std::shared_ptr<ApiService> api = s.api();
    const QString modelPath = *s.modelLocalPath;
    const QString productPath = *s.productLocalPath;
    const QString draftId = s.draftId();
    const QString modelUrl = co_await api->ensureRemoteImage(modelPath);
    if (!studioOpen(self)) {
        co_return;
    }
    // Both addresses go into the state because runAnalyze() reads them from there and throws when
    // one is missing.
    s.modelImageUrl = modelUrl;
    const QString productUrl = co_await api->ensureRemoteImage(productPath);
    if (!studioOpen(self)) {
        co_return;
    }
    s.productImageUrl = productUrl;
    s.statusLine = QStringLiteral("融合图生成中，请稍候…");
    s.rebuild();

    QString prompt = s.fusionReq().trimmed();
    if (prompt.isEmpty()) {
        prompt = QStringLiteral("自然融合");
    }
    Json answer = co_await api->ugcFusion(prompt, modelUrl, productUrl);
    const Json job = co_await UgcJobRecord::settle(api, std::move(answer));
    if (!studioOpen(self)) {
        co_return;
    }
    if (UgcJobRecord::failed(job)) {
        throw Failure(UgcJobRecord::failureText(job, QStringLiteral("融合失败")));
    }
    const QString fusionUrl = UgcJobRecord::mediaUrl(UgcJobRecord::result(job), "image_url");
    if (fusionUrl.isEmpty()) {
        throw Failure(QStringLiteral("未返回融合图 URL"));
    }
    // The address is stored before the download, so hasFusionAsset() and the analysis can rely on
    // it even if no local copy is made.
    s.fusionImageUrl = fusionUrl;
    s.statusLine = QStringLiteral("融合图已生成，正在保存到本地…");
    s.rebuild();

    std::optional<QString> local;
    // A handler cannot contain co_await and the state may be gone by then, so the failure is only
    // kept here and reported after the studioOpen() check.
    std::exception_ptr downloadFailure;
    try {
        MediaCache cache;
        local = co_await cache.downloadImage(fusionUrl, QStringLiteral("fusion-") + draftId);
    } catch (...) {
        downloadFailure = std::current_exception();
    }
    if (!studioOpen(self)) {
        co_return;
    }
    // A failed download does not end the stage: the error line is set and the analysis goes on
    // with the server address.
    if (downloadFailure) {
        s.errorText = QStringLiteral("融合图本地下载失败：") + ApiErrors::friendly(downloadFailure) +
                      QStringLiteral("（预览可能仍可用，但历史恢复依赖本地文件）");
    } else {
        s.fusionLocalPath = local;
    }
    // Only the fusion flag is released here; pipelineBusy stays set, so aiBusy() still locks the
    // page during the analysis.
    s.fusionBusy = false;
    s.statusLine = QStringLiteral("视觉分析中…");
    s.rebuild();

    co_await runAnalyze();
    if (!studioOpen(self)) {
        co_return;
    }
    co_await s.refreshUser();
    if (!studioOpen(self)) {
        co_return;
    }
    s.statusLine =
        QStringLiteral("融合图与视觉分析完成。请用右上角「+ 人物分镜 / + 产品特写」添加分镜，再生成段落脚本。");
    s.rebuild();
    s.scheduleSave();
}

// Needs the uploaded addresses of both source images. Failures are thrown through fuse() to the
// guard in generateFusion().
QCoro::Task<> UgcStoryStages::runAnalyze()
{
    UgcStudioState& s = m_state;
    if (!s.modelImageUrl || !s.productImageUrl) {
        throw Failure(QStringLiteral("缺少模特/产品图，无法视觉分析"));
    }
    QPointer<UgcStudioState> self(&s);
    const std::shared_ptr<ApiService> api = s.api();
    const QString modelUrl = *s.modelImageUrl;
    const QString productUrl = *s.productImageUrl;
    const QString fusionUrl = co_await UgcImageAddress::forApi(api, s.fusionLocalPath, s.fusionImageUrl);
    if (!studioOpen(self)) {
        co_return;
    }
    Json answer = co_await api->ugcAnalyze(fusionUrl, modelUrl, productUrl);
    const Json job = co_await UgcJobRecord::settle(api, std::move(answer));
    if (!studioOpen(self)) {
        co_return;
    }
    if (UgcJobRecord::failed(job)) {
        throw Failure(UgcJobRecord::failureText(job, QStringLiteral("视觉分析失败")));
    }
    // Stored before the emptiness test, so an empty answer leaves an empty text in the state; that
    // is why generateScripts() tests for missing and for empty.
    s.visualAnalysis = UgcJobRecord::text(UgcJobRecord::result(job), "analysis");
    if (s.visualAnalysis->isEmpty()) {
        throw Failure(QStringLiteral("视觉分析结果为空"));
    }
}

// The count in the status line includes the new step: adding to one existing step reports 2.
void UgcStoryStages::addStep(const QString& model)
{
    UgcStudioState& s = m_state;
    s.steps.append(UgcStudioStep::added(model));
    s.statusLine = QStringLiteral("已添加「%1」（共 %2 段）。定好段数后点「生成段落脚本」。")
                       .arg(modelLabel(model))
                       .arg(s.steps.size());
    s.rebuild();
    s.scheduleSave();
}

// Refused during AI work because running stages address steps by index, which a removal would
// shift. An index outside the list is ignored.
void UgcStoryStages::removeStep(int index)
{
    UgcStudioState& s = m_state;
    if (s.aiBusy() || !s.stepAt(index)) {
        return;
    }
    s.steps.removeAt(index);
    s.rebuild();
    s.scheduleSave();
}

// Dereferencing visualAnalysis in writeScripts() depends on the checks made here.
QCoro::Task<> UgcStoryStages::generateScripts()
{
    UgcStudioState& s = m_state;
    if (UgcStageGuard::stops(
            s,
            {{!s.hasFusionAsset() || !s.visualAnalysis || s.visualAnalysis->isEmpty(),
              QStringLiteral("请先生成融合图（会自动做视觉分析）")},
             {s.steps.isEmpty(), QStringLiteral("请先用「+ 人物分镜 / + 产品特写」添加分镜，确定段数后再生成脚本")}})) {
        co_return;
    }
    s.pipelineBusy = true;
    s.errorText.reset();
    s.statusLine = QStringLiteral("按当前 %1 段生成段落脚本…").arg(s.steps.size());
    s.rebuild();

    if (co_await UgcStageGuard::ended(s, writeScripts()) == UgcStageGuard::End::Closed) {
        co_return;
    }
    s.pipelineBusy = false;
    s.rebuild();
}

QCoro::Task<> UgcStoryStages::writeScripts()
{
    UgcStudioState& s = m_state;
    QPointer<UgcStudioState> self(&s);
    const std::shared_ptr<ApiService> api = s.api();
    // The copied list keeps the steps alive and in the order they are sent, so entry i of the
    // answer belongs to step i.
    const QList<std::shared_ptr<UgcStudioStep>> storyboard = s.steps;
    Json models = Json::array();
    for (const auto& step : storyboard) {
        Json entry = Json::object();
        entry["model"] = json::toStd(step->model);
        models.push_back(std::move(entry));
    }
    Json answer = co_await api->ugcScripts(s.productDesc().trimmed(), s.productName().trimmed(), s.scriptLang,
                                           std::move(models), *s.visualAnalysis, false);
    const Json job = co_await UgcJobRecord::settle(api, std::move(answer));
    if (!studioOpen(self)) {
        co_return;
    }
    if (UgcJobRecord::failed(job)) {
        throw Failure(UgcJobRecord::failureText(job, QStringLiteral("脚本失败")));
    }
    const Json written = UgcJobRecord::list(UgcJobRecord::result(job), "steps", QStringLiteral("scripts"));
    // Stops at the shorter list: with 4 steps and 3 entries the fourth step keeps its text, frame
    // and videos. An entry that is not an object leaves its step alone as well.
    for (int i = 0; i < storyboard.size() && i < int(written.size()); ++i) {
        const Json& entry = written.at(size_t(i));
        if (!entry.is_object()) {
            continue;
        }
        UgcStudioStep& step = *storyboard.at(i);
        step.speech = json::textOr(entry, "speech");
        const Json* snake = json::member(entry, "visual_prompt");
        // "visual_prompt" wins whenever it is present and not null, even if empty; only otherwise
        // is "visualPrompt" read.
        step.visualPrompt = snake && !snake->is_null() ? json::textForm(*snake) : json::textOr(entry, "visualPrompt");
        // The first frame and videos belong to the replaced text, so they are dropped with it.
        step.firstFrameUrl.reset();
        step.firstFrameLocalPath.reset();
        step.dropVideos();
    }
    s.statusLine = QStringLiteral("脚本已写入各段，正在自动生成首帧…");
    s.rebuild();
    // Scheduled before the frames are made, so the scripts need not wait for them to be stored.
    s.scheduleSave();
    co_await s.refreshUser();
    if (!studioOpen(self)) {
        co_return;
    }
    co_await generateAllFirstFrames();
    if (!studioOpen(self)) {
        co_return;
    }
}

// Makes the frames one after another and skips steps with neither speech nor visual prompt. The
// loop tests studioOpen() before it reads the list size, since `s` may dangle after a wait, and it
// reads the size anew each turn.
QCoro::Task<> UgcStoryStages::generateAllFirstFrames()
{
    UgcStudioState& s = m_state;
    QPointer<UgcStudioState> self(&s);
    for (int i = 0; studioOpen(self) && i < s.steps.size(); ++i) {
        const auto step = s.steps.at(i);
        if (!step->speech.isEmpty() || !step->visualPrompt.isEmpty()) {
            co_await s.stepJobs().generateFirstFrame(i);
        }
    }
    if (!studioOpen(self)) {
        co_return;
    }
    s.statusLine = QStringLiteral("首帧已生成。可对单段重新生成首帧，或点「生成本步视频」。");
    s.rebuild();
    s.scheduleSave();
}
