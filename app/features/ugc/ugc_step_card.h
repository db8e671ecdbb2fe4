#pragma once

#include "features/ugc/ugc_studio_step.h"
#include "widgets/card_frame.h"
#include "widgets/screen_context.h"

#include <QList>
#include <QString>

#include <functional>

class CaptionedTextBox;
class LocalPathLine;
class QLabel;
class QPushButton;
class QToolButton;
class StuckJobActions;
class UgcMediaThumb;

// One storyboard step of the studio: its number, shot kind and status, the speech, the
// visual prompt, its first frame and videos, their local paths, the step's actions and its
// error with the stuck-job action. The card keeps no state: the page hands it a view of
// the step and the card redraws only when that view changed.
class UgcStepCard : public CardFrame {
    Q_OBJECT

public:
    using StepAction = std::function<void(int index)>;
    struct Actions {
        std::function<void(int index, const QString& speech)> speechChanged;
        StepAction remove;
        StepAction generateFirstFrame;
        StepAction pickFirstFrame;
        StepAction useOtherFirstFrame;
        StepAction runVideo;
        StepAction dub;
        StepAction useOriginalAudio;
        StepAction previewFirstFrame;
        StepAction previewVideo;
        StepAction previewDub;
        StepAction editVisualPrompt;
        std::function<void()> cancelStuck;
    };
    struct View {
        int index = 0;
        UgcStudioStep step;
        bool hasFirstFrame = false;
        bool aiBusy = false;
        bool cancellingJobs = false;
        bool operator==(const View&) const = default;
    };

    UgcStepCard(const ScreenContext& context, Actions actions, QWidget* parent = nullptr);
    Q_DISABLE_COPY(UgcStepCard)

    // Redraws when the view differs from the one shown; gives whether it did.
    bool apply(const View& view);
    const View& view() const { return m_view; }
    bool hasVideo() const;
    bool hasDub() const;

    // What it shows (tests, benchmarks).
    int redrawCount() const { return m_redraws; }
    QString numberText() const;
    QString modelText() const;
    QString statusText() const;
    QString noteText() const;
    CaptionedTextBox* speechBox() const { return m_speech; }
    QToolButton* deleteButton() const { return m_delete; }
    QList<UgcMediaThumb*> thumbs() const;
    QStringList pathLines() const;
    QPushButton* frameButton() const { return m_frame; }
    QPushButton* pickButton() const { return m_pick; }
    QPushButton* otherButton() const { return m_other; }
    QPushButton* videoButton() const { return m_video; }
    QPushButton* dubButton() const { return m_dub; }
    QPushButton* originalButton() const { return m_original; }
    QPushButton* promptButton() const { return m_prompt; }
    StuckJobActions* errorLine() const { return m_error; }

private:
    void refresh(const View& old);
    void refreshPaths();
    void run(const StepAction& action) const;

    ScreenContext m_context;
    Actions m_actions;
    View m_view;
    bool m_applied = false;
    int m_redraws = 0;

    QLabel* m_number = nullptr;
    QLabel* m_model = nullptr;
    QLabel* m_status = nullptr;
    QToolButton* m_delete = nullptr;
    CaptionedTextBox* m_speech = nullptr;
    QPushButton* m_prompt = nullptr;
    QWidget* m_thumbRow = nullptr;
    UgcMediaThumb* m_frameThumb = nullptr;
    UgcMediaThumb* m_videoThumb = nullptr;
    UgcMediaThumb* m_dubThumb = nullptr;
    QWidget* m_paths = nullptr;
    QList<LocalPathLine*> m_pathLines;
    QPushButton* m_frame = nullptr;
    QPushButton* m_pick = nullptr;
    QPushButton* m_other = nullptr;
    QPushButton* m_video = nullptr;
    QPushButton* m_dub = nullptr;
    QPushButton* m_original = nullptr;
    QLabel* m_note = nullptr;
    StuckJobActions* m_error = nullptr;
};
