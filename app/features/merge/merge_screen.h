#pragma once

#include "models/task_history.h"
#include "services/local_video_merge.h"
#include "widgets/screen_context.h"

#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class ErrorLine;
class MergeClipList;
class ModuleDraft;
class ProgressBanner;
class QLabel;
class QPushButton;
class QStackedWidget;
class VideoResultRow;

// Local video merge: 2 to 20 library clips in the user's order joined into one film on
// this machine with ffmpeg; no cloud job. A merge started here runs to its end after the
// screen closes.
class MergeScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxClips = 20;

    explicit MergeScreen(const ScreenContext& context, QWidget* parent = nullptr);
    ~MergeScreen() override;
    Q_DISABLE_COPY(MergeScreen)

    // State read by tests and screenshots.
    const QString& draftId() const;
    bool isBusy() const { return m_busy; }
    bool isRestoring() const;
    bool savePending() const;
    const QStringList& videoPaths() const { return m_videoPaths; }
    const std::optional<QString>& errorText() const { return m_error; }
    const std::optional<QString>& status() const { return m_status; }
    const std::optional<double>& progress() const { return m_progress; }
    const std::optional<QString>& resultLocalPath() const { return m_resultLocalPath; }
    MergeClipList* clipList() const { return m_list; }
    ProgressBanner* banner() const { return m_banner; }
    VideoResultRow* resultRow() const { return m_result; }
    QPushButton* addButton() const { return m_add; }
    QString countText() const;

protected:
    // Left: the last save starts now, not when the page goes.
    void closeEvent(QCloseEvent* event) override;

private:
    // Cancels the autosave and makes the last save the page calls for (once).
    void leave();
    QCoro::Task<> run();
    QCoro::Task<> addVideo();
    void removeAt(int index);
    void move(int from, int to);
    void preview(const QString& path, const QString& title);
    QCoro::Task<> saveResultToLibrary();
    // With `onlyOverStored`, written only over a stored record of the draft.
    QCoro::Task<> persist(std::optional<QString> statusLine = std::nullopt, bool onlyOverStored = false);
    void applyRecord(const TaskHistoryItem& record);
    void scheduleSave();
    void refresh();
    void showError(const QString& text);

    ScreenContext m_context;
    ModuleDraft* m_draft = nullptr;
    LocalVideoMerge m_mergeService;
    QStringList m_videoPaths;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_status;
    std::optional<double> m_progress;
    std::optional<QString> m_resultLocalPath;

    QLabel* m_count = nullptr;
    QPushButton* m_add = nullptr;
    QStackedWidget* m_body = nullptr;
    MergeClipList* m_list = nullptr;
    QPushButton* m_start = nullptr;
    ProgressBanner* m_banner = nullptr;
    ErrorLine* m_errorLine = nullptr;
    VideoResultRow* m_result = nullptr;
};
