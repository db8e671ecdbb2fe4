/*
 * Holds the draft being edited and moves it between the page, the pipeline stages and the history
 * store. Setters change fields and restart a single-shot timer, which writes a snapshot through
 * persistDraft(); close() writes a last one if needed. Reopening a draft goes through start(),
 * loadDraft() and applyDraft(), and then fetches missing images in the background. While
 * `restoring` is set nothing is written, so a half-restored page cannot replace its record. After
 * close(), rebuild() and scheduleSave() do nothing and studioOpen() is false, which ends
 * coroutines still waiting.
 */
#include "features/ugc/ugc_studio_state.h"

#include "core/clock.h"
#include "core/failures.h"
#include "core/provider_container.h"
#include "engine/services/audio_player_service.h"
#include "features/ugc/ugc_film_stages.h"
#include "features/ugc/ugc_locale_stages.h"
#include "features/ugc/ugc_step_stages.h"
#include "features/ugc/ugc_story_stages.h"
#include "models/ugc_langs.h"
#include "services/api_service.h"
#include "services/auth_user_notifier.h"
#include "services/media_cache.h"
#include "services/ugc_history_store.h"

namespace {

// Matches "https" addresses too; a missing address gives false.
bool startsWithHttp(const std::optional<QString>& url) { return url && url->startsWith(QLatin1String("http")); }

}  // namespace

UgcStudioState::UgcStudioState(ProviderContainer& container, std::optional<QString> draftId, QObject* parent)
    : QObject(parent), m_api(container.readShared(apiServiceProvider)), m_auth(container.readShared(authUserProvider)),
      m_story(std::make_unique<UgcStoryStages>(*this)), m_stepJobs(std::make_unique<UgcStepStages>(*this)),
      m_film(std::make_unique<UgcFilmStages>(*this)), m_variants(std::make_unique<UgcLocaleStages>(*this))
{
    // An empty id counts as none, so the page starts as a new task with a fresh id.
    if (draftId && !draftId->isEmpty()) {
        m_openedDraftId = draftId;
    }
    createdAt = Clock::instance().nowMs();
    // Read once: later saves use this key even if the signed-in user changes.
    if (const auto& user = m_auth->state()) {
        m_userKey = user->email;
    }
    m_draftId = m_openedDraftId ? *m_openedDraftId : UgcHistoryStore().newId();
    // Each start() restarts the wait, so edits at 0 ms and 500 ms lead to one save at about 1200
    // ms.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kAutosaveMs);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { persistDraft(); });
    // Without the audio service m_voicePlayer stays null, which its users test for.
    if (AudioPlayerService* players = AudioPlayerService::instance()) {
        m_voicePlayer = players->createPlayer();
        connect(m_voicePlayer.get(), &AudioPlayer::completed, this, [this] {
            if (isOpen()) {
                voicePlaying = false;
                rebuild();
            }
        });
    }
    // Nothing is saved while the restore is under way, from the first view on.
    restoring = m_openedDraftId.has_value();
}

// Harmless after an explicit close(): the second call returns at once.
UgcStudioState::~UgcStudioState() { close(); }

// Does not wait for the restore; loadDraft() reports through the status and error lines.
void UgcStudioState::start()
{
    if (m_openedDraftId && isOpen()) {
        loadDraft(*m_openedDraftId);
    }
}

void UgcStudioState::close()
{
    if (m_closed) {
        return;
    }
    // An edit that still waited for its autosave is written even when it left the page
    // with nothing worth keeping, but only over a stored record.
    const bool pending = m_saveTimer.isActive();
    // stop() makes isActive() false, so `pending` has to be read before it.
    m_saveTimer.stop();
    // Example: removing the only step of a new, otherwise empty task within the autosave delay
    // gives pending but not worthSaving(), so the last argument is true. The snapshot is passed by
    // value, so the write does not depend on this object.
    if (!restoring && (worthSaving() || pending)) {
        saveDetached(snapshotDraft(), userKey(), !worthSaving());
    }
    // Set before the player is stopped, so a completed signal arriving from there changes nothing.
    m_closed = true;
    if (m_voicePlayer) {
        m_voicePlayer->stop();
        m_voicePlayer.reset();
    }
}

QCoro::Task<bool> UgcStudioState::ask(QString title, QString text)
{
    if (!askQuestion) {
        co_return false;
    }
    // The copy keeps the callable alive during the wait, even if the page replaces askQuestion or
    // this object goes away.
    Question question = askQuestion;
    co_return co_await question(std::move(title), std::move(text));
}

// Equal text returns early and so does not restart the autosave. No change is announced for these
// fields.
void UgcStudioState::setText(QString& field, const QString& text)
{
    if (field == text) {
        return;
    }
    field = text;
    scheduleSave();
}

void UgcStudioState::setProductName(const QString& text) { setText(m_productName, text); }

void UgcStudioState::setProductDesc(const QString& text) { setText(m_productDesc, text); }

void UgcStudioState::setFusionReq(const QString& text) { setText(m_fusionReq, text); }

// The old address belongs to the previous picture. Until generateFusion() uploads the new one,
// runAnalyze() would throw for the missing address.
void UgcStudioState::setModelImage(const QString& path)
{
    modelLocalPath = path;
    modelImageUrl.reset();
    rebuild();
    scheduleSave();
}

void UgcStudioState::setProductImage(const QString& path)
{
    productLocalPath = path;
    productImageUrl.reset();
    rebuild();
    scheduleSave();
}

// Playback stops first, so the old sample does not play on under the new path.
void UgcStudioState::setVoiceSample(const QString& path)
{
    if (m_voicePlayer) {
        m_voicePlayer->stop();
    }
    voiceLocalPath = path;
    voicePlaying = false;
    rebuild();
    scheduleSave();
}

// With the address gone, hasFusionAsset() depends on the local file alone.
void UgcStudioState::setFusionImage(const QString& path)
{
    fusionLocalPath = path;
    fusionImageUrl.reset();
    rebuild();
    scheduleSave();
}

void UgcStudioState::setScriptLang(const QString& code)
{
    scriptLang = UgcLangs::normalize(code);
    rebuild();
    scheduleSave();
}

// Saves without announcing a change, unlike setStepVisualPrompt(). An index outside the storyboard
// is ignored.
void UgcStudioState::setStepSpeech(int index, const QString& text)
{
    if (const auto step = stepAt(index)) {
        step->speech = text;
        scheduleSave();
    }
}

void UgcStudioState::setStepVisualPrompt(int index, const QString& text)
{
    if (const auto step = stepAt(index)) {
        step->visualPrompt = text;
        rebuild();
        scheduleSave();
    }
}

QCoro::Task<> UgcStudioState::toggleVoicePreview()
{
    if (!voiceLocalPath || !m_voicePlayer) {
        co_return;
    }
    if (voicePlaying) {
        m_voicePlayer->stop();
        voicePlaying = false;
        rebuild();
        co_return;
    }
    QPointer<UgcStudioState> self(this);
    const bool playing = co_await m_voicePlayer->play(*voiceLocalPath);
    // The flag is set only after play() gave true and the page is still open; `self` is tested
    // before any member is used.
    if (studioOpen(self) && playing) {
        voicePlaying = true;
        rebuild();
    }
}

// Busy steps count as well as the page's own flags; cancellingJobs does not.
bool UgcStudioState::aiBusy() const
{
    if (pipelineBusy || fusionBusy || !busyLocaleSteps.isEmpty()) {
        return true;
    }
    return std::any_of(steps.begin(), steps.end(), [](const auto& step) { return step->busy(); });
}

// A path that isLocalFile() rejects does not count, so the address then decides.
bool UgcStudioState::hasFusionAsset() const
{
    return MediaCache::isLocalFile(fusionLocalPath) || (fusionImageUrl && !fusionImageUrl->isEmpty());
}

// Only resets flags: it stops no running coroutine and announces nothing, so the caller has to
// call rebuild().
void UgcStudioState::clearLocalAiBusy()
{
    pipelineBusy = false;
    fusionBusy = false;
    for (const auto& step : steps) {
        step->busyFrame = false;
        step->busyVideo = false;
        step->busyDub = false;
    }
    busyLocaleSteps.clear();
}

// The shared pointer keeps the step usable across waits even if it is removed from the list.
std::shared_ptr<UgcStudioStep> UgcStudioState::stepAt(int index) const
{
    return index >= 0 && index < steps.size() ? steps.at(index) : nullptr;
}

// Compares pointers, not contents; gives -1 once the step has left the storyboard.
int UgcStudioState::indexOf(const std::shared_ptr<UgcStudioStep>& step) const { return int(steps.indexOf(step)); }

void UgcStudioState::rebuild()
{
    if (isOpen()) {
        Q_EMIT changed();
    }
}

void UgcStudioState::scheduleSave()
{
    if (isOpen()) {
        m_saveTimer.start();
    }
}

// Copies everything by value, so the result can be written after the state changed or closed. The
// title is trimmed while the name stays as typed: " Mug " gives the title "Mug". Busy flags, the
// error line and the locale selection are not copied.
UgcDraft UgcStudioState::snapshotDraft() const
{
    UgcDraft draft;
    draft.id = m_draftId;
    draft.createdAt = createdAt;
    draft.updatedAt = Clock::instance().nowMs();
    draft.title = m_productName.trimmed();
    draft.productName = m_productName;
    draft.productDesc = m_productDesc;
    draft.fusionReq = m_fusionReq;
    draft.scriptLang = UgcLangs::normalize(scriptLang);
    draft.modelLocalPath = modelLocalPath;
    draft.productLocalPath = productLocalPath;
    draft.voiceLocalPath = voiceLocalPath;
    draft.modelImageUrl = modelImageUrl;
    draft.productImageUrl = productImageUrl;
    draft.fusionImageUrl = fusionImageUrl;
    draft.fusionLocalPath = fusionLocalPath;
    draft.visualAnalysis = visualAnalysis;
    draft.mergedUrl = mergedUrl;
    draft.statusLine = statusLine;
    for (const auto& step : steps) {
        draft.steps.append(step->stored());
    }
    draft.locales = locales;
    return draft;
}

// A description or voice sample alone does not count. A reopened record counts even when emptied,
// until leaveOpenedRecord() gives it up.
bool UgcStudioState::worthSaving() const
{
    return !m_productName.trimmed().isEmpty() || modelLocalPath || productLocalPath || hasFusionAsset() ||
           !steps.isEmpty() || mergedUrl || (m_openedDraftId && !m_leftOpenedRecord);
}

std::optional<QString> UgcStudioState::userKey() const { return m_userKey; }

QCoro::Task<> UgcStudioState::refreshUser()
{
    // The local copy keeps the notifier alive through the wait if this object is destroyed.
    const std::shared_ptr<AuthUserNotifier> auth = m_auth;
    co_await auth->refresh();
}

// Runs without a wait while `restoring` is still set, so no autosave can see a mix of old and
// restored fields.
void UgcStudioState::applyDraft(const UgcDraft& draft)
{
    m_draftId = draft.id;
    createdAt = draft.createdAt;
    // The texts arrive like edits: a change restarts the autosave, which runs after the restore.
    setProductName(draft.productName);
    setProductDesc(draft.productDesc);
    setFusionReq(draft.fusionReq.isEmpty() ? QStringLiteral("自然融合") : draft.fusionReq);
    scriptLang = UgcLangs::normalize(draft.scriptLang);
    modelLocalPath = draft.modelLocalPath;
    productLocalPath = draft.productLocalPath;
    voiceLocalPath = draft.voiceLocalPath;
    modelImageUrl = draft.modelImageUrl;
    productImageUrl = draft.productImageUrl;
    fusionImageUrl = draft.fusionImageUrl;
    fusionLocalPath = draft.fusionLocalPath;
    visualAnalysis = draft.visualAnalysis;
    mergedUrl = draft.mergedUrl;
    locales = draft.locales;
    // The selection is not stored but derived: every variant except the script language, so "en"
    // with variants en, de and ja selects de and ja. scriptLang must therefore be set before this
    // loop.
    selectedLocales.clear();
    for (const auto& [code, variant] : locales) {
        if (code != scriptLang && !selectedLocales.contains(code)) {
            selectedLocales.append(code);
        }
    }
    steps.clear();
    for (const UgcDraftStep& stored : draft.steps) {
        steps.append(std::make_shared<UgcStudioStep>(stored));
    }
}

// Also turns off the last condition of worthSaving(), so an otherwise empty page no longer counts
// as worth storing.
void UgcStudioState::leaveOpenedRecord()
{
    // A record this page could not use is never written over: the page goes on as a new task.
    m_draftId = UgcHistoryStore().newId();
    m_leftOpenedRecord = true;
}

QCoro::Task<> UgcStudioState::loadDraft(QString id)
{
    QPointer<UgcStudioState> self(this);
    restoring = true;
    statusLine = QStringLiteral("正在恢复历史任务…");
    rebuild();
    std::exception_ptr failure;
    try {
        UgcHistoryStore store;
        const UgcHistoryStore::Found found = co_await store.find(id, userKey());
        const std::optional<UgcDraft>& draft = found.draft;
        if (!studioOpen(self)) {
            co_return;
        }
        // If a file exists but gave no draft, the page moves to a new id; if there is no file, the
        // requested id is kept, as nothing can be overwritten.
        if (!draft) {
            if (found.fileExists) {
                leaveOpenedRecord();
            }
            restoring = false;
            errorText = QStringLiteral("找不到历史任务：") + id;
            statusLine.reset();
            rebuild();
            co_return;
        }
        applyDraft(*draft);
        // Cleared only after all fields are in place, because saving is allowed from here on.
        restoring = false;
        // A stored, non-empty status line is shown again; otherwise a message with the draft's
        // title is built.
        statusLine = draft->statusLine && !draft->statusLine->isEmpty()
                         ? *draft->statusLine
                         : QStringLiteral("已恢复「") + draft->displayTitle() + QStringLiteral("」。可继续编辑。");
        errorText.reset();
        rebuild();
        // Not awaited: the page can be edited while images download, and a failed download does
        // not count as a failed restore.
        backfillLocalImages();
    } catch (...) {
        failure = std::current_exception();
    }
    // The wait may have outlived the page, so `self` is tested before any member is touched.
    if (failure && studioOpen(self)) {
        // Whatever is stored under that id was not read: it is left as it is.
        leaveOpenedRecord();
        restoring = false;
        errorText = QStringLiteral("恢复历史失败：") + failureMessage(failure);
        rebuild();
    }
}

// Fetches images that have an http address but no local file. Each download is tried on its own,
// so one failure does not stop the others.
QCoro::Task<> UgcStudioState::backfillLocalImages()
{
    QPointer<UgcStudioState> self(this);
    const QString id = m_draftId;
    bool changedAny = false;
    MediaCache cache;
    if (!MediaCache::isLocalFile(fusionLocalPath) && startsWithHttp(fusionImageUrl)) {
        // Both values are remembered and compared after the download, so a late result cannot
        // replace a newer image.
        const std::optional<QString> startPath = fusionLocalPath;
        const std::optional<QString> startUrl = fusionImageUrl;
        std::optional<QString> path;
        try {
            path = co_await cache.downloadImage(*startUrl, QStringLiteral("fusion-") + id);
        } catch (...) {
            // Left as it was; the page still shows the server's image.
        }
        if (!studioOpen(self)) {
            co_return;
        }
        // A fusion image chosen or made meanwhile stays.
        if (path && fusionLocalPath == startPath && fusionImageUrl == startUrl) {
            fusionLocalPath = path;
            changedAny = true;
        }
    }
    // Steps added or removed during the downloads do not disturb this copy. File names count from
    // 1 in its order, so the first step uses "frame-<id>-1".
    const QList<std::shared_ptr<UgcStudioStep>> storyboard = steps;
    for (int i = 0; i < storyboard.size(); ++i) {
        const std::shared_ptr<UgcStudioStep> step = storyboard.at(i);
        if (MediaCache::isLocalFile(step->firstFrameLocalPath) || !startsWithHttp(step->firstFrameUrl)) {
            continue;
        }
        const std::optional<QString> startPath = step->firstFrameLocalPath;
        const std::optional<QString> startUrl = step->firstFrameUrl;
        std::optional<QString> path;
        try {
            const QString hint = QStringLiteral("frame-%1-%2").arg(id).arg(i + 1);
            path = co_await cache.downloadImage(*startUrl, hint);
        } catch (...) {
            // Only this step stays without its local frame.
        }
        if (!studioOpen(self)) {
            co_return;
        }
        if (path && step->firstFrameLocalPath == startPath && step->firstFrameUrl == startUrl) {
            step->firstFrameLocalPath = path;
            changedAny = true;
        }
    }
    // One announcement and one save cover all images fetched above.
    if (studioOpen(self) && changedAny) {
        rebuild();
        scheduleSave();
    }
}

// While `restoring` is set the fields may not yet hold the stored draft, so writing them could
// replace it.
QCoro::Task<> UgcStudioState::persistDraft()
{
    if (restoring) {
        co_return;
    }
    // A page that holds nothing worth keeping creates no record, but a removal that emptied
    // a stored one is written.
    co_await saveDetached(snapshotDraft(), userKey(), !worthSaving());
}

// Static and fed by value, so it can finish after the state is destroyed, as the call from close()
// requires.
QCoro::Task<> UgcStudioState::saveDetached(UgcDraft draft, std::optional<QString> email, bool onlyOverStored)
{
    try {
        UgcHistoryStore store;
        co_await store.save(std::move(draft), std::move(email), onlyOverStored);
    } catch (...) {
        // Autosave never reports: the next change saves again.
    }
}
