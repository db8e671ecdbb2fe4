#pragma once

#include "features/img2video/seedance_draft.h"
#include "features/img2video/seedance_result.h"
#include "features/img2video/video_list_screen.h"

class ChoiceChips;
class PromptField;
class QCheckBox;
class ReferenceSection;

// Reference-based video (ByteDance Seedance 2.0): a shot description that names up to 9
// reference images, 3 videos and 3 audio files by their tags, a tier, a duration, a
// resolution, a frame ratio and optional generated sound give one video.
class Img2VideoSeedanceScreen : public VideoListScreen<SeedanceDraft, SeedanceResult> {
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
    void addCards(QBoxLayout* box, bool enabled) override;
    void refreshInputs() override;

    QWidget* buildInputs();
    QCoro::Task<> addReference(SeedanceDraft::Kind kind);

    ChoiceChips* m_tierChips = nullptr;
    ChoiceChips* m_durationChips = nullptr;
    ChoiceChips* m_standardResolutions = nullptr;
    ChoiceChips* m_fastResolutions = nullptr;
    ChoiceChips* m_aspectChips = nullptr;
    QCheckBox* m_sound = nullptr;
    ReferenceSection* m_sections[3] = {};
};
