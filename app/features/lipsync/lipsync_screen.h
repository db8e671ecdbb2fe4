#pragma once

#include "models/task_history.h"
#include "models/template_library.h"
#include "widgets/screen_context.h"

#include <QWidget>

#include <QCoroTask>

#include <optional>

class ChoiceChips;
class LipsyncMediaTile;
class ModuleDraft;
class ProgressBanner;
class PromptField;
class QPushButton;
class StuckJobActions;
class VideoResultRow;

// Lip-sync: a library person video made to speak a typed speech in a library voice; one
// dubbing job on the cloud service (speech first, then the lips), waited for with its own
// poll, its film downloaded as the screen's single result.
class LipsyncScreen : public QWidget {
    Q_OBJECT

public:
    explicit LipsyncScreen(const ScreenContext& context, QWidget* parent = nullptr);
    ~LipsyncScreen() override;
    Q_DISABLE_COPY(LipsyncScreen)

    static const QList<QPair<QString, QString>>& languageChoices();
    static const QList<QPair<QString, QString>>& syncChoices();
    // The record's summary of a speech: none when blank, else at most 40 characters and "…".
    static std::optional<QString> summaryOf(const QString& speech);

    // State read by tests and screenshots.
    const QString& draftId() const;
    bool isBusy() const { return m_busy; }
    bool isRestoring() const;
    bool savePending() const;
    const QString& lang() const { return m_lang; }
    const QString& syncMode() const { return m_syncMode; }
    const std::optional<QString>& videoLocalPath() const { return m_videoLocalPath; }
    const std::optional<QString>& voiceLocalPath() const { return m_voiceLocalPath; }
    const std::optional<QString>& errorText() const { return m_error; }
    const std::optional<QString>& status() const { return m_status; }
    const std::optional<double>& progress() const { return m_progress; }
    const std::optional<QString>& resultUrl() const { return m_resultUrl; }
    const std::optional<QString>& resultLocalPath() const { return m_resultLocalPath; }
    PromptField* speechField() const { return m_speech; }
    ChoiceChips* languageChips() const { return m_langChips; }
    ChoiceChips* syncChips() const { return m_syncChips; }
    LipsyncMediaTile* videoTile() const { return m_videoTile; }
    LipsyncMediaTile* voiceTile() const { return m_voiceTile; }
    ProgressBanner* banner() const { return m_banner; }
    StuckJobActions* stuckLine() const { return m_stuck; }
    VideoResultRow* resultRow() const { return m_result; }

protected:
    // Left: the last save starts now, not when the page goes.
    void closeEvent(QCloseEvent* event) override;

private:
    // Cancels the autosave and makes the last save the page calls for (once).
    void leave();
    QCoro::Task<> run();
    // The run from the uploads to the downloaded, saved result.
    QCoro::Task<> dub();
    QCoro::Task<> pick(TemplateKind kind);
    QCoro::Task<> pickPrompt();
    QCoro::Task<> cancelStuck();
    QCoro::Task<> saveResultToLibrary();
    // With `onlyOverStored`, written only over a stored record of the draft.
    QCoro::Task<> persist(std::optional<QString> statusLine = std::nullopt, bool onlyOverStored = false);
    void applyRecord(const TaskHistoryItem& record);
    void previewVideo(const std::optional<QString>& path, const QString& title);
    void setStep(const QString& status, double progress);
    void scheduleSave();
    void refresh();
    void showError(const QString& text);

    ScreenContext m_context;
    ModuleDraft* m_draft = nullptr;
    std::optional<QString> m_videoLocalPath;
    std::optional<QString> m_voiceLocalPath;
    QString m_lang = QStringLiteral("zh");
    QString m_syncMode = QStringLiteral("cut_off");
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_status;
    std::optional<double> m_progress;
    std::optional<QString> m_resultUrl;
    std::optional<QString> m_resultLocalPath;

    LipsyncMediaTile* m_videoTile = nullptr;
    LipsyncMediaTile* m_voiceTile = nullptr;
    ChoiceChips* m_langChips = nullptr;
    ChoiceChips* m_syncChips = nullptr;
    PromptField* m_speech = nullptr;
    QPushButton* m_start = nullptr;
    ProgressBanner* m_banner = nullptr;
    StuckJobActions* m_stuck = nullptr;
    VideoResultRow* m_result = nullptr;
};
