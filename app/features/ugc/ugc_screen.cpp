/*
 * Shows the studio state as one page and turns clicks into work on it. Control runs in a circle: a
 * button or card calls a setter or a stage, the state signals a change, and refresh() reads the
 * state again and hands it to the widgets. Slow work runs as coroutines started through go();
 * after a dialog or download they test that the page and the studio are still there before they
 * use the result. Construction is spread over turns of the event loop, so refresh() must also work
 * while the materials card, the variants card or some step cards do not exist yet.
 */
#include "features/ugc/ugc_screen.h"

#include "core/failures.h"
#include "features/ugc/ugc_asset_card.h"
#include "features/ugc/ugc_examples_dialog.h"
#include "features/ugc/ugc_film_card.h"
#include "features/ugc/ugc_film_stages.h"
#include "features/ugc/ugc_frame_choice_dialog.h"
#include "features/ugc/ugc_locale_variants_card.h"
#include "features/ugc/ugc_materials_card.h"
#include "features/ugc/ugc_status_banner.h"
#include "features/ugc/ugc_step_card.h"
#include "features/ugc/ugc_step_stages.h"
#include "features/ugc/ugc_story_stages.h"
#include "features/ugc/ugc_studio_state.h"
#include "models/template_library.h"
#include "models/ugc_langs.h"
#include "services/media_cache.h"
#include "theme/corvanta_theme.h"
#include "theme/material_glyphs.h"
#include "theme/material_icons.h"
#include "widgets/alert_dialog.h"
#include "widgets/elided_label.h"
#include "widgets/flow_layout.h"
#include "widgets/image_preview_dialog.h"
#include "widgets/library_asset_picker.h"
#include "widgets/module_page_header.h"
#include "widgets/module_screen/module_page.h"
#include "widgets/notice_overlay.h"
#include "widgets/paragraph_label.h"
#include "widgets/remote_image_file.h"
#include "widgets/save_to_library.h"
#include "widgets/focus_keeper.h"
#include "widgets/staged_build.h"
#include "widgets/stuck_job_actions.h"
#include "widgets/stuck_jobs_cancel.h"
#include "widgets/task_starter.h"
#include "widgets/video_preview_dialog.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

// Unset and empty count as the same thing: there is nothing to show or fetch.
bool nonEmpty(const std::optional<QString>& text) { return text && !text->isEmpty(); }

QPushButton* toolButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    CorvantaTheme::setRole(button, CorvantaTheme::Role::Outlined);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The number is counted from 1 for the user, so callers pass index + 1: step index 0 gives "第1段".
QString numbered(const QString& kind, int number) { return kind + QStringLiteral(" · 第%1段").arg(number); }

}  // namespace

UgcScreen::UgcScreen(const ScreenContext& context, QWidget* parent) : QWidget(parent), m_context(context)
{
    Q_ASSERT(context.container);
    m_state = new UgcStudioState(*context.container, context.draftId, this);
    // Both hooks are set before the last build stage calls start(), so anything the state asks
    // from then on can reach the user.
    m_state->askQuestion = [this](QString title, QString text) { return askQuestion(title, text); };
    m_state->askCancelStuckJobs = [context = m_context]() { return confirmCancelStuckJobs(context); };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(28, 20, 28, 0);
    outer->setSpacing(10);

    m_headerTrailing = new ElidedLabel(QString(), 1);
    m_headerTrailing->setColor(CorvantaTheme::muted());
    m_headerTrailing->setMaximumWidth(360);
    m_header = new ModulePageHeader(
        m_context, QStringLiteral("UGC 视频"),
        QStringLiteral(
            "先填素材并生成融合图 → 自由添加分镜 → 脚本/首帧/视频 → 各段有视频后即可合并成片（优先用配音版）。"),
        m_headerTrailing, nullptr, this);
    outer->addWidget(m_header);

    auto* toolbar = new QWidget(this);
    auto* flow = new FlowLayout(toolbar, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    auto* langLabel = new QLabel(QStringLiteral("口播语言"), toolbar);
    langLabel->setFont(CorvantaTheme::font(13, QFont::DemiBold));
    flow->addWidget(langLabel);
    m_language = new QComboBox(toolbar);
    m_language->setAccessibleName(QStringLiteral("口播语言"));
    // A code without a label is listed under the code itself. The code is stored as item data, and
    // both the handler below and refresh() go by that data, so a label can change freely.
    for (const QString& code : UgcLangs::codes()) {
        const QString label = UgcLangs::label(code);
        m_language->addItem(label.isEmpty() ? code : label, code);
    }
    // activated fires only for a choice made by the user. refresh() also moves the index, and with
    // currentIndexChanged that would send the state's own language back to it.
    connect(m_language, &QComboBox::activated, this,
            [this](int index) { m_state->setScriptLang(m_language->itemData(index).toString()); });
    flow->addWidget(m_language);
    // Each button made here also joins m_toolbar, the list that refresh() walks to enable buttons
    // and toolbarButton() searches by text.
    const auto add = [this, toolbar, flow](const QString& text, std::function<void()> action) {
        QPushButton* button = toolButton(text, toolbar);
        connect(button, &QPushButton::clicked, this, std::move(action));
        flow->addWidget(button);
        m_toolbar.append(button);
        return button;
    };
    add(QStringLiteral("+ 人物分镜"), [this] { m_state->storyboard().addStep(QStringLiteral("veo")); });
    add(QStringLiteral("+ 产品特写"), [this] { m_state->storyboard().addStep(QStringLiteral("sora")); });
    add(QStringLiteral("生成段落脚本"), [this] { go(m_state->storyboard().generateScripts()); });
    m_merge = add(QStringLiteral("合并成片"), [this] { go(m_state->film().merge()); });
    CorvantaTheme::setRole(m_merge, CorvantaTheme::Role::Filled);
    m_examples = add(QStringLiteral("示例"), [this] { go(UgcExamplesDialog::show(m_context)); });
    m_examples->setIcon(MaterialIcons::icon(mi::auto_awesome, CorvantaTheme::primary(), 16));
    outer->addWidget(toolbar);

    m_mergeHint = new ParagraphLabel(this);
    m_mergeHint->setFont(CorvantaTheme::font(12));
    m_mergeHint->setObjectName(QStringLiteral("cvUgcMergeHint"));
    outer->addWidget(m_mergeHint);
    m_banner = new UgcStatusBanner(this);
    outer->addWidget(m_banner);
    m_error = new StuckJobActions(
        QString(), [this] { go(m_state->film().cancelStuckServerJob()); }, false, this);
    outer->addWidget(m_error);

    QVBoxLayout* column = ModulePage::addScrollColumn(outer, this, 1);
    // The cards below need the widget that carries the scrolled column as their parent, not the
    // screen itself.
    QWidget* page = column->parentWidget();
    column->setContentsMargins(0, 4, 0, 28);
    column->setSpacing(14);

    // Kept for buildMaterials(), which puts its card at the top of this column in a later turn.
    m_pageColumn = column;

    m_emptyCard = new CardFrame(
        CardFrame::Style{CorvantaTheme::surface(), CorvantaTheme::hairline(), 1, 16, CorvantaTheme::shadowSm()}, page);
    static_cast<CardFrame*>(m_emptyCard)->setPadding(QMargins(20, 18, 20, 18));
    auto* emptyText = new ParagraphLabel(
        QStringLiteral(
            "尚无分镜。融合完成后，用右上角「+ 人物分镜 / + 产品特写」自由添加段落；段数确定后再点「生成段落脚本」。"),
        m_emptyCard);
    CorvantaTheme::setTextRole(emptyText, CorvantaTheme::TextRole::Muted);
    (new QVBoxLayout(m_emptyCard))->addWidget(emptyText);
    column->addWidget(m_emptyCard);

    // The steps have a column of their own, so syncStepCards() can compare, empty and refill it
    // without touching the cards around it.
    m_stepsColumn = new QVBoxLayout;
    m_stepsColumn->setSpacing(14);
    column->addLayout(m_stepsColumn);

    m_film = new UgcFilmCard(
        m_context,
        [this] {
            // mergedUrl goes in as the local path and no remote URL is given, so a film whose file
            // is gone ends in a notice, not in a download.
            go(previewVideo(
                m_state->mergedUrl,
                [this](const std::optional<QString>& from, const QString& to) {
                    // If a new merge has stored another film while the preview was open, the
                    // trimmed clip is dropped and the newer film stays.
                    if (m_state->mergedUrl == from) {
                        m_state->mergedUrl = to;
                        m_state->rebuild();
                    }
                },
                QStringLiteral("成片预览"), std::nullopt));
        },
        [this] { go(m_state->film().merge()); }, page);
    column->addWidget(m_film);

    // setVariantsCard() swaps the card inside this holder, so the place under the film card stays
    // the same however often the card is replaced.
    m_variantsHolder = new QWidget(page);
    m_variantsSlot = new QVBoxLayout(m_variantsHolder);
    m_variantsSlot->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_variantsHolder);
    column->addStretch(1);

    // Gives syncStepCards() its next turn: refresh() runs once when the event loop comes round.
    // Starting the timer again before that restarts it and does not queue a second pass.
    m_moreCards = new QTimer(this);
    m_moreCards->setSingleShot(true);
    m_moreCards->setInterval(0);
    connect(m_moreCards, &QTimer::timeout, this, &UgcScreen::refresh);

    connect(m_state, &UgcStudioState::changed, this, &UgcScreen::refresh);
    // Draws the page once without the materials card; refresh() skips that card while m_materials
    // is null.
    refresh();
    // The materials card, the bulk of the page, is made and then shown in turns of its own
    // after the first frame; the restore starts in the turn after it.
    m_build = new StagedBuild(this);
    m_build->then([this] { buildMaterials(); });
    m_build->then([this] {
        m_materials->show();
        // Needed after show(): whether the empty-storyboard card is visible depends on the
        // materials card being visible.
        refresh();
    });
    m_build->then([this] { m_state->start(); });
}

// Makes the card hidden and inserts it at index 0, above the empty-storyboard card that the
// constructor added first. No values are set here; they come with the next refresh().
void UgcScreen::buildMaterials()
{
    UgcMaterialsCard::Actions materials;
    // The header shows the product name too, so this edit redraws the page at once. The two texts
    // below are only passed to the state.
    materials.productNameEdited = [this](const QString& text) {
        m_state->setProductName(text);
        m_state->rebuild();
    };
    materials.productDescEdited = [this](const QString& text) { m_state->setProductDesc(text); };
    materials.fusionReqEdited = [this](const QString& text) { m_state->setFusionReq(text); };
    materials.pickModel = [this] { go(pickMaterial(TemplateKind::model)); };
    // Product pictures use the library kind scene; pickMaterial() maps that kind to
    // setProductImage().
    materials.pickProduct = [this] { go(pickMaterial(TemplateKind::scene)); };
    materials.pickVoice = [this] { go(pickMaterial(TemplateKind::voice)); };
    materials.generateFusion = [this] { go(m_state->storyboard().generateFusion()); };
    // The model and product pictures come without a URL, so previewImage() does nothing once the
    // local file is gone. The fusion picture below can still be fetched from its URL.
    materials.previewModel = [this] { go(previewImage(m_state->modelLocalPath, QStringLiteral("模特图预览"), {})); };
    materials.previewProduct = [this] {
        go(previewImage(m_state->productLocalPath, QStringLiteral("产品/场景图预览"), {}));
    };
    materials.toggleVoice = [this] { go(m_state->toggleVoicePreview()); };
    materials.previewFusion = [this] {
        go(previewImage(m_state->fusionLocalPath, QStringLiteral("融合图预览"), m_state->fusionImageUrl));
    };
    materials.pickFusion = [this] { go(pickFusionFromLibrary()); };
    materials.saveFusion = [this] { go(saveFusionToLibrary()); };
    materials.showAnalysis = [this] { go(showVisualAnalysis()); };
    m_materials = new UgcMaterialsCard(std::move(materials), m_pageColumn->parentWidget());
    // An explicit hide() keeps the layout from showing the card as it is inserted; the next build
    // stage calls show().
    m_materials->hide();
    m_pageColumn->insertWidget(0, m_materials);
}

UgcScreen::~UgcScreen()
{
    // Disconnected before close(), so that a change signalled while closing cannot call refresh()
    // on a page that is being destroyed. closeEvent() may have closed the state already, so
    // close() can run twice.
    disconnect(m_state, &UgcStudioState::changed, this, &UgcScreen::refresh);
    m_state->close();
}

void UgcScreen::closeEvent(QCloseEvent* event)
{
    // Left: the studio closes (and starts its last save) now, not when the page goes.
    m_state->close();
    QWidget::closeEvent(event);
}

// Click handlers cannot wait, so they hand their coroutine over here. Coroutines that call each
// other use co_await or return the task.
void UgcScreen::go(QCoro::Task<> task) { startTask(this, m_context, std::move(task)); }

QWidget* UgcScreen::makeVariantsCard()
{
    using VariantWriteBack = std::function<void(const QString&)>;
    // Made without a parent; setVariantsCard() puts it in the slot's layout, which places it under
    // the page.
    return new UgcLocaleVariantsCard(
        m_context, *m_state, [this](QString path, QString title, VariantWriteBack writeBack) {
            // The variants' own write-back replaces only entries that still hold the previewed file.
            const WriteBack store = [writeBack = std::move(writeBack)](const std::optional<QString>&,
                                                                       const QString& to) { writeBack(to); };
            // No remote URL is passed, so a variant whose local file is gone ends in the notice of
            // previewVideo().
            go(previewVideo(path, store, std::move(title), std::nullopt));
        });
}

void UgcScreen::setVariantsCard(QWidget* card)
{
    // Set even when the card is null or unchanged. refresh() makes its own card only while this is
    // false, so a caller that places a card, or null, before the first step keeps that choice.
    m_variantsPlaced = true;
    if (m_variantsCard == card) {
        return;
    }
    // A deleted widget leaves its layout by itself, so the slot holds one card at most. The test
    // above has ruled out that `card` is the one deleted here.
    delete m_variantsCard;
    m_variantsCard = card;
    if (card) {
        m_variantsSlot->addWidget(card);
        // Shown at once, also when it replaces a card in a place already on screen.
        card->show();
    }
    // This can be a nested call, as refresh() comes here to place its own card. m_variantsPlaced
    // is true by now, so the inner pass makes no second one. A call from outside needs it to
    // update the holder's visibility.
    refresh();
}

QString UgcScreen::headerTrailingText() const { return m_headerTrailing->text(); }

QPushButton* UgcScreen::toolbarButton(const QString& text) const
{
    // The whole visible text has to match, plus sign included, as in "+ 人物分镜".
    for (QPushButton* button : m_toolbar) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

QList<UgcStepCard*> UgcScreen::stepCards() const { return m_cards; }

bool UgcScreen::makingPage() const { return m_build->pending(); }

// syncStepCards() may stop before the last step, so fewer cards than steps means that further
// passes are due.
bool UgcScreen::makingStepCards() const { return m_cards.size() < m_state->steps.size(); }

// Works everything out from the state and keeps no record of what changed. One call too many
// therefore alters nothing, except that it may make the next few step cards early.
void UgcScreen::refresh()
{
    UgcStudioState& s = *m_state;
    const bool busy = s.aiBusy();

    const QString name = s.productName().trimmed();
    // Empty while the restore runs, then the trimmed product name; the autosave note stands in
    // when the name is blank.
    m_headerTrailing->setText(s.restoring ? QString() : name.isEmpty() ? QStringLiteral("自动保存中") : name);

    const QString lang = UgcLangs::normalize(s.scriptLang);
    // The index is set only on a difference, so a redraw leaves a matching choice alone.
    if (m_language->currentData().toString() != lang) {
        m_language->setCurrentIndex(m_language->findData(lang));
    }
    m_language->setEnabled(!busy);
    const bool ready = s.film().allDubsReady();
    for (QPushButton* button : m_toolbar) {
        // The examples button stays on throughout. The others go off during AI work, and merging
        // also needs every dub check to pass: when idle but not ready, only the merge button is
        // off.
        button->setEnabled(button == m_examples || (!busy && (button != m_merge || ready)));
    }
    const int stepCount = int(s.steps.size());
    // A storyboard of no steps or one step gets no hint. With three steps of which two count as
    // ready, the text says 2/3.
    m_mergeHint->setVisible(stepCount >= 2 && !ready);
    if (stepCount >= 2 && !ready) {
        m_mergeHint->setText(QStringLiteral("合并成片需每段有视频（当前 %1/%2）。有配音用配音版，否则用原视频。")
                                 .arg(s.film().mergeReadyCount())
                                 .arg(stepCount));
    }
    m_banner->set(s.statusLine, busy);
    m_error->setVisible(s.errorText.has_value());
    // Also called without an error, so that the old text does not stay in the hidden line.
    m_error->set(s.errorText.value_or(QString()), s.cancellingJobs);

    UgcMaterialsCard::View materials;
    materials.productName = s.productName();
    materials.productDesc = s.productDesc();
    materials.fusionReq = s.fusionReq();
    materials.modelLocalPath = s.modelLocalPath;
    materials.productLocalPath = s.productLocalPath;
    materials.voiceLocalPath = s.voiceLocalPath;
    materials.voicePlaying = s.voicePlaying;
    materials.fusionLocalPath = s.fusionLocalPath;
    materials.fusionImageUrl = s.fusionImageUrl;
    materials.fusionBusy = s.fusionBusy;
    materials.hasFusionAsset = s.hasFusionAsset();
    // Kept apart from fusionLocalPath, because a path can be set while isLocalFile() rejects it.
    materials.fusionFileExists = MediaCache::isLocalFile(s.fusionLocalPath);
    materials.hasAnalysis = nonEmpty(s.visualAnalysis);
    materials.aiBusy = busy;
    // Null until the first build stage has run, as in the refresh() that the constructor calls.
    if (m_materials) {
        m_materials->apply(materials);
    }

    // Under the materials card, so shown with it.
    m_emptyCard->setVisible(m_materials && m_materials->isVisibleTo(m_materials->parentWidget()) && s.steps.isEmpty());
    syncStepCards(busy);

    m_film->setVisible(nonEmpty(s.mergedUrl));
    if (nonEmpty(s.mergedUrl)) {
        UgcFilmCard::View film;
        film.mergedUrl = *s.mergedUrl;
        if (!s.steps.isEmpty()) {
            // The poster is the first frame of the last step. A merged film can be shown with no
            // steps left, and then both poster fields stay unset.
            film.posterLocalPath = s.steps.last()->firstFrameLocalPath;
            film.posterUrl = s.steps.last()->firstFrameUrl;
        }
        // The same condition as for the merge button in the toolbar; the two should change
        // together.
        film.canMerge = !busy && ready;
        m_film->apply(film);
    }
    // Made with the first step, not with the page: a new page opens faster without it.
    if (!s.steps.isEmpty() && !m_variantsPlaced) {
        setVariantsCard(makeVariantsCard());
    }
    // The card is tested too, since a caller may have placed null: an empty visible holder would
    // still take a gap of the column's spacing.
    m_variantsHolder->setVisible(!s.steps.isEmpty() && m_variantsCard);
}

// The actions receive an index and hold no step. A step's place can change, and syncStepCards()
// gives each card its current index with every apply().
UgcStepCard* UgcScreen::makeStepCard()
{
    UgcStepCard::Actions actions;
    actions.speechChanged = [this](int index, const QString& text) {
        m_state->setStepSpeech(index, text);
        m_state->rebuild();
    };
    actions.remove = [this](int index) { m_state->storyboard().removeStep(index); };
    actions.generateFirstFrame = [this](int index) { go(m_state->stepJobs().generateFirstFrame(index)); };
    actions.pickFirstFrame = [this](int index) { go(pickFirstFrame(index)); };
    actions.useOtherFirstFrame = [this](int index) { go(useOtherStepFirstFrame(index)); };
    actions.runVideo = [this](int index) { go(m_state->stepJobs().runVideo(index)); };
    actions.dub = [this](int index) { go(m_state->film().runDub(index)); };
    actions.useOriginalAudio = [this](int index) { go(m_state->film().useOriginalAudio(index)); };
    actions.previewFirstFrame = [this](int index) {
        // The index may have no step any more when the action runs; the click then does nothing.
        if (const auto step = m_state->stepAt(index)) {
            go(previewImage(step->firstFrameLocalPath, numbered(QStringLiteral("首帧预览"), index + 1),
                            step->firstFrameUrl));
        }
    };
    actions.previewVideo = [this](int index) { previewStepVideo(index, false); };
    actions.previewDub = [this](int index) { previewStepVideo(index, true); };
    actions.editVisualPrompt = [this](int index) { go(editVisualPrompt(index)); };
    actions.cancelStuck = [this] { go(m_state->film().cancelStuckServerJob()); };
    return new UgcStepCard(m_context, std::move(actions));
}

// Matches cards to steps in three moves: reuse or make a card for each step in storyboard order,
// delete the cards left over, then bring the column into that order. Cards follow the step object,
// not its index. If the second of three steps is removed, the first and third find their cards at
// 0 and 2, and the card at 1 is deleted.
void UgcScreen::syncStepCards(bool aiBusy)
{
    const QList<std::shared_ptr<UgcStudioStep>>& steps = m_state->steps;
    QList<UgcStepCard*> cards;
    QList<std::shared_ptr<UgcStudioStep>> owners;
    // A card takes some milliseconds to make: a restored storyboard of twenty steps would
    // hold the UI thread for a long turn, so the rest wait for the next turns.
    constexpr int cardsPerTurn = 3;
    int made = 0;
    for (const auto& step : steps) {
        // Compares pointers, so two steps with the same content still have separate cards; -1
        // means the step has no card yet.
        const int at = int(m_cardSteps.indexOf(step));
        // Only new cards count towards the limit, and the loop ends at the fourth. The cards
        // therefore cover an unbroken run from the first step: eight new steps have 3, 6 and then
        // 8 cards after successive passes.
        if (at < 0 && made == cardsPerTurn) {
            m_moreCards->start();
            break;
        }
        UgcStepCard* card = at >= 0 ? m_cards.at(at) : makeStepCard();
        // The step object stays the same while the step is in the storyboard.
        FocusKeeper::markCard(card, QString::number(quintptr(step.get()), 16));
        if (at >= 0) {
            // Clearing the entry marks the card as reused; what is not null after this loop
            // belongs to no step and is deleted below.
            m_cards[at] = nullptr;
        } else {
            ++made;
        }
        cards.append(card);
        owners.append(step);
    }
    for (UgcStepCard* gone : m_cards) {
        // Hidden first: a control of it that has the keyboard hands it on to a card that stays.
        if (gone) {
            gone->hide();
        }
        delete gone;
    }
    // Deleted cards have left the layout by now, so after a plain removal count and order already
    // match and nothing moves. A new card makes the count differ, and the column is filled again.
    bool sameOrder = m_stepsColumn->count() == cards.size();
    for (int i = 0; sameOrder && i < cards.size(); ++i) {
        sameOrder = m_stepsColumn->itemAt(i)->widget() == cards.at(i);
    }
    if (!sameOrder) {
        while (m_stepsColumn->count() > 0) {
            // takeAt() passes ownership of the layout item, so it is deleted here; the card widget
            // it refers to lives on.
            delete m_stepsColumn->takeAt(0);
        }
        for (UgcStepCard* card : cards) {
            m_stepsColumn->addWidget(card);
        }
    }
    // The two lists run in parallel and must be replaced together: the lookup above takes a
    // position from m_cardSteps and reads m_cards with it.
    m_cards = cards;
    m_cardSteps = owners;
    // Counts the cards, not the steps, because some steps may still wait for a card.
    for (int i = 0; i < cards.size(); ++i) {
        const UgcStudioStep& step = *steps.at(i);
        cards.at(i)->apply(UgcStepCard::View{i, step, step.hasFirstFrame(), aiBusy, m_state->cancellingJobs});
    }
}

QCoro::Task<> UgcScreen::pickMaterial(TemplateKind kind)
{
    QPointer<UgcScreen> self(this);
    const std::optional<QString> path = co_await showLibraryAssetPicker(m_context, kind);
    // The order of the tests matters: m_state is a member of the page, so it is read only after
    // self shows that the page still exists. The other coroutines here follow the same pattern.
    if (!self || !path || !m_state->isOpen()) {
        co_return;
    }
    switch (kind) {
    case TemplateKind::model: m_state->setModelImage(*path); break;
    case TemplateKind::scene: m_state->setProductImage(*path); break;
    case TemplateKind::voice: m_state->setVoiceSample(*path); break;
    // Stands for fusion, the kind pickFusionFromLibrary() passes; any kind not named above would
    // land here as well.
    default: m_state->setFusionImage(*path); break;
    }
}

QCoro::Task<> UgcScreen::pickFusionFromLibrary() { return pickMaterial(TemplateKind::fusion); }

QCoro::Task<> UgcScreen::saveFusionToLibrary()
{
    if (!MediaCache::isLocalFile(m_state->fusionLocalPath)) {
        co_return;
    }
    // A product called "Mug" suggests "Mug-融合"; a blank name gives just "融合图".
    const QString name = m_state->productName().trimmed();
    // Named, not a conditional in the co_await operand: GCC 12 destroys such a temporary twice.
    const QString suggested = name.isEmpty() ? QStringLiteral("融合图") : name + QStringLiteral("-融合");
    // Copied before the wait, so the file saved is the one present at the click even if the state
    // gets a new fusion picture meanwhile.
    const QString path = *m_state->fusionLocalPath;
    co_await savePathToLibrary(m_context, suggested, TemplateKind::fusion, path);
}

// The arguments are taken by value because they must last across the waits, while the state's
// fields they came from may change. A local file is preferred; the URL is fetched only without
// one.
QCoro::Task<> UgcScreen::previewImage(std::optional<QString> path, QString title, std::optional<QString> networkUrl)
{
    if (MediaCache::isLocalFile(path)) {
        co_await showImagePreview(m_context, title, *path);
        co_return;
    }
    if (!nonEmpty(networkUrl)) {
        co_return;
    }
    QPointer<UgcScreen> self(this);
    const QString fetched = co_await RemoteImageFile::fetch(*networkUrl);
    if (self && !fetched.isEmpty()) {
        co_await showImagePreview(m_context, title, fetched);
    }
}

QCoro::Task<> UgcScreen::showVisualAnalysis()
{
    if (!nonEmpty(m_state->visualAnalysis)) {
        showNotice(m_context, QStringLiteral("尚无视觉分析结果，请先生成融合图"), 4000);
        co_return;
    }
    auto* text = new QPlainTextEdit;
    text->setReadOnly(true);
    // The field holds a copy, so an analysis that arrives while the dialog is open does not alter
    // the text being read.
    text->setPlainText(*m_state->visualAnalysis);
    text->setMinimumWidth(560);
    text->setMinimumHeight(260);
    const QList<AlertDialog::Action> actions{{QStringLiteral("关闭")}};
    co_await AlertDialog::show(m_context, QStringLiteral("视觉分析"), text, actions);
}

QCoro::Task<> UgcScreen::pickFirstFrame(int index)
{
    // Tested before the picker opens, so the user does not choose a picture in vain. Work may
    // still begin while the picker is open, and the call at the end goes through the same stage.
    if (m_state->aiBusy()) {
        // The stage tells the user to wait.
        co_await m_state->stepJobs().pickFirstFrame(index, QString());
        co_return;
    }
    QPointer<UgcScreen> self(this);
    const QList<TemplateKind> frameKinds{TemplateKind::assetImage, TemplateKind::fusion, TemplateKind::model,
                                         TemplateKind::scene};
    const std::optional<QString> path =
        co_await showLibraryAssetPicker(m_context, TemplateKind::assetImage, frameKinds);
    if (!self || !path || !m_state->isOpen()) {
        co_return;
    }
    co_await m_state->stepJobs().pickFirstFrame(index, *path);
}

QCoro::Task<> UgcScreen::useOtherStepFirstFrame(int index)
{
    UgcStudioState& s = *m_state;
    if (s.aiBusy()) {
        // Stored in the state and not shown directly: the redraw brings it to the error line
        // through refresh().
        s.errorText = QStringLiteral("请等待当前 AI 任务完成后再操作");
        s.rebuild();
        co_return;
    }
    const QList<int> candidates = s.stepJobs().otherFrameCandidates(index);
    if (candidates.isEmpty()) {
        showNotice(m_context, QStringLiteral("还没有其它分镜的首帧可选用"), 4000);
        co_return;
    }
    QList<UgcFrameChoiceDialog::Choice> choices;
    for (int candidate : candidates) {
        // Nothing waits between listing the candidates and this lookup, so each of them still has
        // its step.
        const auto step = s.stepAt(candidate);
        // The first value is the storyboard index, and that is what choose() returns. If the first
        // and third steps have frames, the answers are 0 and 2, not positions in this list.
        choices.append(
            {candidate, step->firstFrameLocalPath, step->firstFrameUrl, UgcStoryStages::modelLabel(step->model)});
    }
    QPointer<UgcScreen> self(this);
    const std::optional<int> from = co_await UgcFrameChoiceDialog::choose(m_context, choices);
    if (!self || !from || !m_state->isOpen()) {
        co_return;
    }
    co_await m_state->stepJobs().applyFirstFrameFromStep(*from, index);
}

QCoro::Task<> UgcScreen::editVisualPrompt(int index)
{
    // The shared pointer keeps the step alive while the dialog is open, even if the storyboard
    // drops it.
    const auto step = m_state->stepAt(index);
    if (!step) {
        co_return;
    }
    auto* field = new QPlainTextEdit;
    field->setPlainText(step->visualPrompt);
    field->setPlaceholderText(QStringLiteral("视觉描述（一般用户无需修改）"));
    field->setAccessibleName(QStringLiteral("视觉 Prompt"));
    const int line = field->fontMetrics().lineSpacing();
    // Leaves room for 6 to 14 lines: with a line spacing of 20 pixels the field is 148 to 308
    // pixels high.
    field->setMinimumHeight(6 * line + 28);
    field->setMaximumHeight(14 * line + 28);
    field->setMinimumWidth(520);
    // The field goes with the dialog: its text is kept as it changes.
    const auto text = std::make_shared<QString>(field->toPlainText());
    // The field is sender and context at once, so the connection ends with it and the captured
    // pointer is not used afterwards. The shared string outlives it in this coroutine.
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, text] { *text = field->toPlainText(); });
    QPointer<UgcScreen> self(this);
    const QList<AlertDialog::Action> actions{{QStringLiteral("取消")},
                                             {QStringLiteral("保存"), AlertDialog::ActionStyle::Filled}};
    const std::optional<int> pressed =
        co_await AlertDialog::show(m_context, QStringLiteral("视觉 Prompt"), field, actions);
    // The result is an index into actions: 0 cancels and 1 saves. No result at all also differs
    // from 1, so the edit is dropped.
    if (!self || pressed != 1 || !m_state->isOpen()) {
        co_return;
    }
    // The page's own index may have moved meanwhile: the step object is what was edited.
    const int now = m_state->indexOf(step);
    // The step was removed while the dialog was open, so there is nothing left to edit.
    if (now < 0) {
        co_return;
    }
    step->visualPrompt = text->trimmed();
    m_state->rebuild();
}

void UgcScreen::previewStepVideo(int index, bool dub)
{
    const std::shared_ptr<UgcStudioStep> step = m_state->stepAt(index);
    if (!step) {
        return;
    }
    const int n = index + 1;
    // The write-back holds a guarded pointer to the state and shares the step, so it depends
    // neither on the page nor on the step's index.
    QPointer<UgcStudioState> state(m_state);
    const WriteBack writeBack = [state, step, dub](const std::optional<QString>& from, const QString& to) {
        std::optional<QString>& field = dub ? step->localDubVideoPath : step->localVideoPath;
        // An unset field equals an unset `from`, so a first download is stored. The trim then
        // passes that file as `from`, which matches again, and the trimmed clip replaces it.
        if (!studioOpen(state) || field != from) {
            return;
        }
        field = to;
        state->rebuild();
    };
    go(previewVideo(dub ? step->localDubVideoPath : step->localVideoPath, writeBack,
                    numbered(dub ? QStringLiteral("配音视频") : QStringLiteral("原视频"), n),
                    dub ? step->dubVideoUrl : step->videoUrl));
}

// Finds a file to play, shows it and reports through writeBack, once for the file shown and once
// more after a trim. If the local clip.mp4 is cut to cut.mp4, the calls are (clip.mp4, clip.mp4)
// and (clip.mp4, cut.mp4).
QCoro::Task<> UgcScreen::previewVideo(std::optional<QString> path, WriteBack writeBack, QString title,
                                      std::optional<QString> remoteUrl)
{
    QPointer<UgcScreen> self(this);
    std::exception_ptr failure;
    try {
        QString file;
        if (MediaCache::isLocalFile(path)) {
            file = *path;
        } else {
            // Neither a local file nor a URL is left, which is the case for a merged film or a
            // variant whose file is gone.
            if (!nonEmpty(remoteUrl)) {
                showNotice(m_context, QStringLiteral("本地视频已失效（可能刚裁剪过），请重新合并或重新配音后再预览"),
                           4000);
                co_return;
            }
            m_state->statusLine = QStringLiteral("下载视频以便预览…");
            // Redrawn before the wait, so the banner tells what is happening during the download.
            m_state->rebuild();
            MediaCache cache;
            file = co_await cache.downloadVideo(*remoteUrl);
        }
        if (!self || !m_state->isOpen()) {
            co_return;
        }
        // The caller's field takes the file shown, downloaded or not.
        writeBack(path, file);
        const std::optional<QString> trimmed = co_await VideoPreviewDialog::show(m_context, file, title, true);
        if (!self || !m_state->isOpen()) {
            co_return;
        }
        if (trimmed && !trimmed->isEmpty()) {
            // `from` is the file shown, not `path`: the first write-back has already put that file
            // in the caller's field, and after a download the old value would no longer match.
            writeBack(file, *trimmed);
            m_state->statusLine = QStringLiteral("裁剪完成（") + QFileInfo(*trimmed).fileName() +
                                  QStringLiteral("），请重新预览确认时长");
            m_state->rebuild();
            m_state->scheduleSave();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // If the page or the studio went away meanwhile, the failure is dropped, as there is no page
    // left to show it on.
    if (failure && self && m_state->isOpen()) {
        showNotice(m_context, QStringLiteral("无法预览视频：") + failureMessage(failure), 4000);
    }
}

QCoro::Task<bool> UgcScreen::askQuestion(QString title, QString text)
{
    const QList<AlertDialog::Action> actions{{QStringLiteral("取消")},
                                             {QStringLiteral("确定"), AlertDialog::ActionStyle::Filled}};
    const std::optional<int> pressed = co_await AlertDialog::show(m_context, title, text, actions);
    // Only the second button is a yes; cancelling or closing without a choice is a no.
    co_return pressed == 1;
}
