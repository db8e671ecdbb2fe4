/*
 * Declares a screen that plugs its own draft and result types into VideoListScreen and overrides
 * the steps specific to this kind of video. The overrides cover checking, submitting, storing a
 * result, drawing cards and writing extra values into a draft. Submission, image picking and
 * remark editing are coroutines, so they can suspend without blocking the interface thread.
 */
#pragma once

#include "features/img2video/img2video_draft.h"
#include "features/img2video/img2video_result.h"
#include "features/img2video/video_list_screen.h"

class AddTile;
class ChoiceChips;
class ModulePageHeader;
class QLabel;
class QPlainTextEdit;
class PromptField;
class ReferenceTiles;

// Image-to-video: one or more library images, a shot description, one of two cloud video
// models, a duration and a frame ratio give one video; each result keeps a remark.
class Img2VideoScreen : public VideoListScreen<Img2VideoDraft, Img2VideoResult> {
    Q_OBJECT

public:
    static constexpr int kRemarkMaxLength = 2000;

    explicit Img2VideoScreen(const ScreenContext& context, QWidget* parent = nullptr);
    ~Img2VideoScreen() override;
    Q_DISABLE_COPY(Img2VideoScreen)

    // State read by tests and screenshots.
    const Img2VideoDraft& state() const { return m_state; }
    PromptField* promptField() const { return m_prompt; }
    QPlainTextEdit* remarkField() const { return m_remark; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<QString> validate() const override;
    QCoro::Task<std::optional<Json>> submit() override;
    void addResult(const Outcome& outcome) override;
    void writeExtras(Img2VideoDraft& current) const override;
    void readExtras() override;
    void addCards(QBoxLayout* box, bool enabled) override;
    void refreshInputs() override;
    std::optional<QString> note() const override { return m_state.note; }

    QWidget* buildInputs();
    void rebuildTiles();
    QCoro::Task<> addImage();
    // The id is taken by value so that the coroutine frame holds its own copy; a reference could
    // dangle if the caller's string went away while the edit was suspended.
    QCoro::Task<> editRemark(QString id);
    void limitRemark();

    ModulePageHeader* m_header = nullptr;
    ChoiceChips* m_modelChips = nullptr;
    ChoiceChips* m_soraDurations = nullptr;
    ChoiceChips* m_veoDurations = nullptr;
    ChoiceChips* m_aspectChips = nullptr;
    QLabel* m_fixedDurationLine = nullptr;
    QLabel* m_imagesCaption = nullptr;
    ReferenceTiles* m_tiles = nullptr;
    QLabel* m_countLine = nullptr;
    QPlainTextEdit* m_remark = nullptr;
    QLabel* m_remarkCounter = nullptr;
    QStringList m_shownPaths;
    // Empty differs from both true and false, so a comparison with either one fails until a value
    // has been stored.
    std::optional<bool> m_shownBusy;
    QString m_shownModel;
};
