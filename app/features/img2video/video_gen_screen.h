#pragma once

#include "features/img2video/video_result.h"
#include "features/img2video/video_result_card.h"
#include "models/task_history.h"
#include "widgets/module_screen/module_job_wait.h"
#include "widgets/module_screen/module_run_panel.h"
#include "widgets/module_screen/progress_banner.h"
#include "widgets/screen_context.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class ApiService;
class ModuleDraft;
class PromptField;
class QBoxLayout;
class QPushButton;

// The shared body of the two video screens (image-to-video, reference-based video): the
// start button, the banner, the stuck-job line, the note and the result list under the
// screen's own inputs, with the run after the submit (wait, download into "videos", the
// result's note), the preview with its download and trim, the delete confirm and restore.
// Neither screen autosaves: the record is written after a successful run, a delete, and a
// preview download or trim.
class VideoGenScreen : public QWidget {
    Q_OBJECT

public:
    ~VideoGenScreen() override;
    Q_DISABLE_COPY(VideoGenScreen)

    // State read by tests and screenshots.
    const QString& draftId() const;
    bool isBusy() const { return m_busy; }
    const std::optional<QString>& errorText() const { return m_error; }
    const std::optional<QString>& status() const { return m_status; }
    const std::optional<double>& progress() const { return m_progress; }
    ProgressBanner* banner() const { return m_panel.banner(); }
    QPushButton* startButton() const { return m_panel.startButton(); }

protected:
    struct Config {
        TaskModule module;
        QString preferredName;  // download names ("img2video")
        QString previewTitle;   // "图生视频预览"
        ModuleJobWait::Plan plan;
        // The status and progress set before the wait, none to go straight into it.
        std::optional<QPair<QString, double>> waitStep;
        // Image-to-video tells the preview's download and trim in the banner and says
        // when there is no video to show; the reference screen does neither.
        bool previewTalks;
        // After cancelling stuck jobs the progress is cleared too.
        bool cancelClearsProgress;
    };
    // What a finished job gave: the address (none without a result map), the local file
    // and the note of the result.
    struct Outcome {
        std::optional<QString> videoUrl;
        std::optional<QString> localPath;
        std::optional<QString> note;
    };

    VideoGenScreen(const ScreenContext& context, Config config, QWidget* parent = nullptr);

    // Lays out the page: header, the screen's inputs, then the shared part; starts the
    // restore after the first frame when a draft was given.
    void build(QWidget* header, QWidget* inputs);

    // The validation text of the current inputs, or none when a run may start.
    virtual std::optional<QString> validate() const = 0;
    // Uploads and submits; the submit answer, or none when the screen closed meanwhile.
    // Sets its own steps (busy is already on).
    virtual QCoro::Task<std::optional<Json>> submit() = 0;
    // Puts the run's result at the top and sets the final status.
    virtual void addResult(const Outcome& outcome) = 0;
    virtual TaskHistoryItem buildRecord() const = 0;
    // Applies a record of this module (the draft id is already set).
    virtual void applyRecord(const TaskHistoryItem& record) = 0;
    // Replaces the local file of the result(s) of that id.
    virtual void setResultPath(const QString& id, const QString& path) = 0;
    virtual void removeResult(const QString& id) = 0;
    virtual int resultCount() const = 0;
    // Adds one card per result (newest first) to `box`.
    virtual void addCards(QBoxLayout* box, bool enabled) = 0;
    // The screen's own widgets follow the state.
    virtual void refreshInputs() = 0;
    // The note under the banner while the list is empty (image-to-video only).
    virtual std::optional<QString> note() const { return std::nullopt; }

    // Starts an action nobody awaits; a failure that escapes it shows as a notice.
    void start(QCoro::Task<> task);
    // Fields changed: one refresh; `results` also rebuilds the cards.
    void refresh(bool results = false);
    void setStep(const QString& status, double progress);
    void setError(const QString& text);
    QCoro::Task<> persist();
    // Writes the record; a failure is only logged (the screen keeps its state).
    QCoro::Task<> persistQuietly();

    // Uploads each file in order, first showing "<label> k/N…" at progress(k, N); the
    // server addresses, or none when the screen closed meanwhile.
    using Ensure = QCoro::Task<QString> (ApiService::*)(QString);
    QCoro::Task<std::optional<QStringList>> uploadAll(QStringList paths, QString label,
                                                      std::function<double(int, int)> progress, Ensure ensure);
    // The prompt-library button of `field` replaces its text with the chosen prompt.
    void offerPromptLibrary(PromptField* field);

    // A card of `result` with its poster, path line and the actions "预览" and, when the
    // file exists, "系统打开"; the screen adds its headline, details and further actions.
    VideoResultCard::Content cardFor(const VideoResult& result, QSize posterSize);

    // Card actions.
    QCoro::Task<> previewResult(QString id, std::optional<QString> localPath, std::optional<QString> videoUrl);
    QCoro::Task<> deleteResult(QString id, QString question);
    QCoro::Task<> openResult(QString path);

    const ScreenContext& context() const { return m_context; }
    ModuleDraft& draft() const { return *m_draft; }
    qint64 now() const;

    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_status;
    std::optional<double> m_progress;

private:
    QCoro::Task<> restore();
    QCoro::Task<> run();
    // The run from the submit to the saved result.
    QCoro::Task<> generate();
    // Waits when needed, fails a failed job, downloads the video; none when closed meanwhile.
    QCoro::Task<std::optional<Outcome>> finish(Json job);
    QCoro::Task<> cancelStuck();

    ScreenContext m_context;
    Config m_config;
    ModuleDraft* m_draft = nullptr;
    ModuleRunPanel m_panel;
};
