#pragma once

#include "features/img2video/seedance_draft.h"
#include "features/img2video/video_gen_screen.h"

class ChoiceChips;
class PromptField;
class QCheckBox;
class ReferenceSection;

// Reference-based video (ByteDance Seedance 2.0): a shot description that names up to 9
// reference images, 3 videos and 3 audio files by their tags, a tier, a duration, a
// resolution, a frame ratio and optional generated sound give one video.
class Img2VideoSeedanceScreen : public VideoGenScreen {
    Q_OBJECT

public:
    explicit Img2VideoSeedanceScreen(const ScreenContext& context, QWidget* parent = nullptr);
    ~Img2VideoSeedanceScreen() override;
    Q_DISABLE_COPY(Img2VideoSeedanceScreen)

    // State read by tests and screenshots.
    const SeedanceDraft& state() const { return m_state; }
    PromptField* promptField() const { return m_prompt; }
    ReferenceSection* section(SeedanceDraft::Kind kind) const;

private:
    std::optional<QString> validate() const override;
    QCoro::Task<std::optional<Json>> submit() override;
    void addResult(const Outcome& outcome) override;
    TaskHistoryItem buildRecord() const override;
    void applyRecord(const TaskHistoryItem& record) override;
    void setResultPath(const QString& id, const QString& path) override;
    void removeResult(const QString& id) override;
    int resultCount() const override { return int(m_state.results.size()); }
    void addCards(QBoxLayout* box, bool enabled) override;
    void refreshInputs() override;

    QWidget* buildInputs();
    QCoro::Task<> addReference(SeedanceDraft::Kind kind);

    SeedanceDraft m_state;
    // The inputs of the run under way, for its result.
    SeedanceResult m_run;

    ChoiceChips* m_tierChips = nullptr;
    ChoiceChips* m_durationChips = nullptr;
    ChoiceChips* m_standardResolutions = nullptr;
    ChoiceChips* m_fastResolutions = nullptr;
    ChoiceChips* m_aspectChips = nullptr;
    QCheckBox* m_sound = nullptr;
    ReferenceSection* m_sections[3] = {};
    PromptField* m_prompt = nullptr;
};
