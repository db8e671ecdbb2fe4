#pragma once

#include "widgets/screen_context.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class ElidedLabel;
class ModulePageHeader;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;
class StagedBuild;
class StuckJobActions;
class UgcFilmCard;
class UgcMaterialsCard;
class UgcStatusBanner;
class UgcStepCard;
class UgcStudioState;
struct UgcStudioStep;
enum class TemplateKind;

// The UGC studio page at "/ugc": the header, the toolbar, the merge hint, the status banner
// and error line, then the scrolling materials card, one card per storyboard step, the film
// card and the place of the language variants. It draws the studio state and forwards the
// user's actions to its stages; a change of the state redraws only the cards it touched.
class UgcScreen : public QWidget {
    Q_OBJECT

public:
    explicit UgcScreen(const ScreenContext& context, QWidget* parent = nullptr);
    ~UgcScreen() override;
    Q_DISABLE_COPY(UgcScreen)

    UgcStudioState& state() const { return *m_state; }

    // The place of the language-variants card, under the film card; the page shows it while
    // the storyboard has at least one step, and makes its own card when the first step
    // comes. The card is taken over (a second replaces it).
    QVBoxLayout* variantsSlot() const { return m_variantsSlot; }
    void setVariantsCard(QWidget* card);
    QWidget* variantsCard() const { return m_variantsCard; }

    // What the page shows (tests, screenshots, benchmarks).
    ModulePageHeader* header() const { return m_header; }
    QString headerTrailingText() const;
    QComboBox* languageBox() const { return m_language; }
    QPushButton* toolbarButton(const QString& text) const;
    QLabel* mergeHint() const { return m_mergeHint; }
    UgcStatusBanner* banner() const { return m_banner; }
    StuckJobActions* errorLine() const { return m_error; }
    // The materials card is made and shown in the turns after the page's first frame.
    bool makingPage() const;
    UgcMaterialsCard* materials() const { return m_materials; }
    QWidget* emptyStoryboardCard() const { return m_emptyCard; }
    // The cards made so far, in step order: a long storyboard gets its cards a few per
    // turn of the event loop.
    QList<UgcStepCard*> stepCards() const;
    bool makingStepCards() const;
    UgcFilmCard* filmCard() const { return m_film; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMaterials();
    void refresh();
    void syncStepCards(bool aiBusy);
    UgcStepCard* makeStepCard();
    QWidget* makeVariantsCard();
    void go(QCoro::Task<> task);

    QCoro::Task<> pickMaterial(TemplateKind kind);
    QCoro::Task<> pickFusionFromLibrary();
    QCoro::Task<> saveFusionToLibrary();
    QCoro::Task<> previewImage(std::optional<QString> path, QString title, std::optional<QString> networkUrl);
    QCoro::Task<> showVisualAnalysis();
    QCoro::Task<> pickFirstFrame(int index);
    QCoro::Task<> useOtherStepFirstFrame(int index);
    QCoro::Task<> editVisualPrompt(int index);
    // Stores `to` in the caller's field when the field still holds `from`, the value the
    // preview started from: a newer clip written meanwhile stays.
    using WriteBack = std::function<void(const std::optional<QString>& from, const QString& to)>;
    QCoro::Task<> previewVideo(std::optional<QString> path, WriteBack writeBack, QString title,
                               std::optional<QString> remoteUrl);
    void previewStepVideo(int index, bool dub);
    QCoro::Task<bool> askQuestion(QString title, QString text);

    ScreenContext m_context;
    UgcStudioState* m_state = nullptr;

    ModulePageHeader* m_header = nullptr;
    ElidedLabel* m_headerTrailing = nullptr;
    QComboBox* m_language = nullptr;
    QList<QPushButton*> m_toolbar;
    QPushButton* m_merge = nullptr;
    QPushButton* m_examples = nullptr;
    QLabel* m_mergeHint = nullptr;
    UgcStatusBanner* m_banner = nullptr;
    StuckJobActions* m_error = nullptr;
    StagedBuild* m_build = nullptr;
    QVBoxLayout* m_pageColumn = nullptr;
    UgcMaterialsCard* m_materials = nullptr;
    QWidget* m_emptyCard = nullptr;
    QVBoxLayout* m_stepsColumn = nullptr;
    QList<UgcStepCard*> m_cards;
    // The step each card draws, held so that a step's address is never reused meanwhile.
    QList<std::shared_ptr<UgcStudioStep>> m_cardSteps;
    QTimer* m_moreCards = nullptr;
    UgcFilmCard* m_film = nullptr;
    QWidget* m_variantsHolder = nullptr;
    QVBoxLayout* m_variantsSlot = nullptr;
    QWidget* m_variantsCard = nullptr;
    bool m_variantsPlaced = false;
};
