#pragma once

#include "features/ugc/ugc_studio_step.h"
#include "models/ugc_draft.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class ApiService;
class AudioPlayer;
class AuthUserNotifier;
class ProviderContainer;
class UgcFilmStages;
class UgcLocaleStages;
class UgcStepStages;
class UgcStoryStages;

// Everything the UGC studio edits: one draft with its storyboard, the busy flags of the
// stages that run on it, the banner and the error line. Restores a stored draft, fetches
// missing local images again, and writes the draft back 700 ms after the last change and
// when closed. The pipeline stages live in storyboard(), stepJobs(), film() and variants();
// every change is announced through changed(), so the page only draws.
class UgcStudioState : public QObject {
    Q_OBJECT

public:
    // Asks a yes/no question (title, text); true only when the user agreed.
    using Question = std::function<QCoro::Task<bool>(QString title, QString text)>;
    // Asks whether to cancel the stuck server jobs; true only when the user confirmed.
    using StuckJobsQuestion = std::function<QCoro::Task<bool>()>;

    static constexpr int kAutosaveMs = 700;

    // `draftId` is the id to reopen (none or empty for a new task).
    UgcStudioState(ProviderContainer& container, std::optional<QString> draftId, QObject* parent = nullptr);
    ~UgcStudioState() override;
    Q_DISABLE_COPY(UgcStudioState)

    // Starts the restore of the draft given at construction (after the page's first frame).
    void start();
    // Cancels a pending autosave, writes the draft once more unless restoring (a page with
    // nothing worth keeping only when an edit waited for its autosave, and only over a stored
    // record), releases the voice player. Later steps of running stages end without touching
    // anything.
    void close();
    bool isOpen() const { return !m_closed; }

    UgcStoryStages& storyboard() { return *m_story; }
    UgcStepStages& stepJobs() { return *m_stepJobs; }
    UgcFilmStages& film() { return *m_film; }
    UgcLocaleStages& variants() { return *m_variants; }

    // The page's dialogs; without them every question is answered no.
    Question askQuestion;
    StuckJobsQuestion askCancelStuckJobs;
    QCoro::Task<bool> ask(QString title, QString text);

    const QString& draftId() const { return m_draftId; }
    const std::optional<QString>& openedDraftId() const { return m_openedDraftId; }

    // The typed texts; each change restarts the autosave.
    const QString& productName() const { return m_productName; }
    const QString& productDesc() const { return m_productDesc; }
    const QString& fusionReq() const { return m_fusionReq; }
    void setProductName(const QString& text);
    void setProductDesc(const QString& text);
    void setFusionReq(const QString& text);

    // Material picks (paths from the library pickers). A new model or product image
    // forgets that image's server address; a fusion image from the library forgets the
    // generated one's address.
    void setModelImage(const QString& path);
    void setProductImage(const QString& path);
    void setVoiceSample(const QString& path);
    void setFusionImage(const QString& path);
    void setScriptLang(const QString& code);
    void setStepSpeech(int index, const QString& text);
    void setStepVisualPrompt(int index, const QString& text);
    // Plays the voice sample once, or stops it while it plays.
    QCoro::Task<> toggleVoicePreview();

    std::optional<QString> modelLocalPath;
    std::optional<QString> productLocalPath;
    std::optional<QString> voiceLocalPath;
    std::optional<QString> modelImageUrl;
    std::optional<QString> productImageUrl;
    std::optional<QString> fusionImageUrl;
    std::optional<QString> fusionLocalPath;
    std::optional<QString> visualAnalysis;
    QString scriptLang = QStringLiteral("en");
    UgcLocales locales;
    QStringList selectedLocales;
    QMap<QString, int> localeScriptRevision;
    QSet<QString> busyLocaleSteps;
    QList<std::shared_ptr<UgcStudioStep>> steps;
    bool pipelineBusy = false;
    bool fusionBusy = false;
    bool cancellingJobs = false;
    bool voicePlaying = false;
    std::optional<QString> errorText;
    std::optional<QString> mergedUrl;
    std::optional<QString> statusLine;
    qint64 createdAt = 0;
    bool restoring = false;

    // Some AI work of the page runs: it locks every AI action and storyboard change.
    bool aiBusy() const;
    // The fusion image exists locally or by its server address.
    bool hasFusionAsset() const;
    // Releases every busy flag at once (the stuck-job cancel).
    void clearLocalAiBusy();
    // The step at `index`, or null outside the storyboard.
    std::shared_ptr<UgcStudioStep> stepAt(int index) const;
    int indexOf(const std::shared_ptr<UgcStudioStep>& step) const;

    // Announces a change of the state.
    void rebuild();
    // Restarts the one autosave timer (nothing once closed).
    void scheduleSave();
    bool autosavePending() const { return m_saveTimer.isActive(); }
    // Milliseconds until the pending autosave, -1 when none is pending.
    int autosaveRemainingMs() const { return m_saveTimer.remainingTime(); }
    // A draft built from the state now.
    UgcDraft snapshotDraft() const;
    // The page holds something worth storing.
    bool worthSaving() const;
    // The e-mail of the user the studio was opened for, none when opened signed out.
    std::optional<QString> userKey() const;

    QCoro::Task<> loadDraft(QString id);
    QCoro::Task<> backfillLocalImages();
    QCoro::Task<> persistDraft();

    std::shared_ptr<ApiService> api() const { return m_api; }
    // Re-reads the signed-in user.
    QCoro::Task<> refreshUser();

Q_SIGNALS:
    void changed();

private:
    void setText(QString& field, const QString& text);
    void applyDraft(const UgcDraft& draft);
    void leaveOpenedRecord();
    static QCoro::Task<> saveDetached(UgcDraft draft, std::optional<QString> email, bool onlyOverStored);

    std::shared_ptr<ApiService> m_api;
    std::shared_ptr<AuthUserNotifier> m_auth;
    // The user the studio was opened for: its saves stay that user's after a sign-out.
    std::optional<QString> m_userKey;
    std::unique_ptr<AudioPlayer> m_voicePlayer;
    std::unique_ptr<UgcStoryStages> m_story;
    std::unique_ptr<UgcStepStages> m_stepJobs;
    std::unique_ptr<UgcFilmStages> m_film;
    std::unique_ptr<UgcLocaleStages> m_variants;
    QString m_productName;
    QString m_productDesc;
    QString m_fusionReq = QStringLiteral("自然融合");
    QString m_draftId;
    std::optional<QString> m_openedDraftId;
    // The restore found a record under the opened id that it could not use.
    bool m_leftOpenedRecord = false;
    QTimer m_saveTimer;
    bool m_closed = false;
};

// The state still exists and its screen is open: asynchronous steps check it after every wait.
inline bool studioOpen(const QPointer<UgcStudioState>& state) { return state && state->isOpen(); }
