#pragma once

#include "models/gen_result.h"
#include "models/task_history.h"
#include "widgets/module_screen/module_run_panel.h"
#include "widgets/module_screen/progress_banner.h"
#include "widgets/screen_context.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

#include <memory>
#include <optional>

class ChoiceChips;
class ModuleDraft;
class PromptField;

// The shared body of the two image screens (text-to-image, image-to-image): the ratio and
// resolution chips, the prompt, the start button, the banner, the stuck-job line, the note
// and the result list, with the run from the first save to the user refresh, the preview,
// delete, open and save-to-library of results, restore, autosave and the close-time save.
//
// A screen derives from it, builds its own inputs, passes them to build() and implements
// the hooks below; its destructor calls dispose() (the hooks are gone in ours).
class ImageGenScreen : public QWidget {
    Q_OBJECT

public:
    ~ImageGenScreen() override;
    Q_DISABLE_COPY(ImageGenScreen)

    // State read by tests and screenshots.
    const QString& draftId() const;
    bool isBusy() const { return m_busy; }
    const std::optional<QString>& errorText() const { return m_error; }
    const std::optional<QString>& status() const { return m_status; }
    const std::optional<double>& progress() const { return m_progress; }
    const QList<GenResult>& results() const { return m_results; }
    bool isRestoring() const;
    bool savePending() const;
    ProgressBanner* banner() const { return m_panel.banner(); }
    PromptField* promptField() const { return m_prompt; }

    static const QList<QPair<QString, QString>>& aspectChoices();
    static const QList<QPair<QString, QString>>& resolutionChoices();

protected:
    struct Config {
        TaskModule module;
        QString hint;  // file-name hint of downloads ("txt2img")
        QString word;  // module word: library name suggestion ("文生图")
        QString title;
        QString subtitle;
        QString defaultPrompt;
        ProgressBanner::Form bannerForm;
        int promptMinLines;
        int promptMaxLines;
        QString previewTitle;                    // "文生图预览"
        bool previewShowsStatus;                 // the status while a preview downloads
        std::optional<QString> noPreviewNotice;  // neither file nor address
        // A preview download that lands after the close still names its file in the record.
        bool previewSavedAfterClose;
    };

    ImageGenScreen(const ScreenContext& context, Config config, QWidget* parent = nullptr);

    // Lays out the page with the screen's own inputs (may be null) under the chips, and
    // starts the restore after the first frame when a draft was given.
    void build(QWidget* inputs);
    // The close, when the page is left (its close event) or at the latest when it goes:
    // cancels the autosave and, unless restoring and if there is something to keep, makes
    // a last save that completes after the screen is gone.
    void dispose();
    void closeEvent(QCloseEvent* event) override;

    // The validation text, or none when the inputs may run.
    virtual std::optional<QString> validate(const QString& trimmedPrompt) const = 0;
    // The busy state's first status and progress.
    virtual QPair<QString, double> firstStep() const = 0;
    // Uploads and submits; the job record, or none when the screen closed meanwhile.
    virtual QCoro::Task<std::optional<Json>> submit(QString trimmedPrompt) = 0;
    // The record to write for this prompt text.
    virtual TaskHistoryItem buildRecord(const QString& promptText) const = 0;
    // Whether the record is written only over a stored one of its id (so a new task with
    // nothing in it creates no record, while emptying a stored one is kept).
    virtual bool savesOnlyOverStored() const { return false; }
    // Applies a record of this module (the draft id is already set).
    virtual void applyRecord(const TaskHistoryItem& record) = 0;
    virtual bool hasSomethingToKeep() const = 0;
    // The screen's own widgets follow the state.
    virtual void refreshInputs() {}

    // Helpers for the hooks.
    // "prompt" ... "results" in their stored order, the prompt as given.
    void appendCommonPayload(Json& payload, const QString& prompt) const;
    // "imageUrl" and "localPath" of the newest result, and "results".
    static void writeResults(Json& payload, const QList<GenResult>& results);
    // "aspectRatio" and "resolution" when they are among the choices.
    void restoreChoices(const Json& payload);
    // Each map of "results" read as a result (unreadable ones are skipped); with
    // `dropEmpty`, results without local path and address are left out.
    static QList<GenResult> readResults(const Json& payload, bool dropEmpty);
    // Sets fields, then one refresh.
    void refresh();
    void scheduleSave();
    // Writes the record now (the field's text unless given); with `onlyOverStored`, only
    // over a stored record of the draft.
    QCoro::Task<> persist(std::optional<QString> promptOverride = std::nullopt, bool onlyOverStored = false);
    // Downloads an image into "images" and copies it to "output" (the download when the
    // copy fails), with a fresh plain client.
    static QCoro::Task<QString> downloadToOutput(QString url, QString hint);
    void setStep(const QString& status, double progress);
    // The image dialog over the app (only when the file exists).
    void showImage(const QString& title, const QString& path);

    const ScreenContext& context() const { return m_context; }
    const Config& config() const { return m_config; }
    ModuleDraft& draft() const { return *m_draft; }

    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_status;
    std::optional<double> m_progress;
    std::optional<QString> m_note;
    QList<GenResult> m_results;
    QString m_aspectRatio = QStringLiteral("9:16");
    QString m_resolution = QStringLiteral("1K");

private:
    // A stored record of `module` whose result `id` still has the address `url` and no
    // local file of its own comes to name `path` (as its newest result's path too, when it
    // is the newest); anything else in it stays as stored. Whether it changed.
    static bool nameResultFile(TaskHistoryItem& record, TaskModule module, const QString& id, const QString& url,
                               const QString& path);
    // Each result of `record` whose local file exists: its id, image address and path.
    static void forEachNamedFile(const TaskHistoryItem& record,
                                 const std::function<void(const QString&, const QString&, const QString&)>& each);
    // The files the store named in this task's results: shown on the results that lack one.
    void learnNamedFiles(const TaskHistoryItem& record);

    QCoro::Task<> restore();
    QCoro::Task<> run();
    QCoro::Task<> cancelStuck();
    QCoro::Task<> pickPrompt();
    QCoro::Task<> previewResult(GenResult result);
    QCoro::Task<> deleteResult(GenResult result);
    QCoro::Task<> saveToLibrary(GenResult result);
    QCoro::Task<> openResult(QString path);
    void rebuildResults();

    ScreenContext m_context;
    Config m_config;
    ModuleDraft* m_draft = nullptr;
    bool m_resultsDirty = true;

    PromptField* m_prompt = nullptr;
    ChoiceChips* m_aspectChips = nullptr;
    ChoiceChips* m_resolutionChips = nullptr;
    ModuleRunPanel m_panel;
};
