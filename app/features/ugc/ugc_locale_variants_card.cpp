/*
 * Builds the card's widgets once, then redraws them from the shared studio state each time that
 * state signals a change. A click on a chip or button goes to the state's variant stages and sets
 * nothing on the card itself, so what the user sees changes only on the refresh that follows. That
 * refresh derives the chips, the enabled buttons and the hint from one reading of the state, then
 * matches the list of editors to the stored variants by language code. Editors that still have a
 * variant are kept.
 */
#include "features/ugc/ugc_locale_variants_card.h"

#include "features/ugc/ugc_locale_stages.h"
#include "features/ugc/ugc_studio_state.h"
#include "models/ugc_langs.h"
#include "theme/corvanta_theme.h"
#include "widgets/choice_chip.h"
#include "widgets/flow_layout.h"
#include "widgets/paragraph_label.h"
#include "widgets/task_starter.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

UgcLocaleVariantsCard::UgcLocaleVariantsCard(const ScreenContext& context, UgcStudioState& state,
                                             UgcLocaleVariantEditor::PreviewVideo preview, QWidget* parent)
    : CardFrame(Style{.shadows = CorvantaTheme::shadowSm()}, parent), m_context(context), m_state(state),
      m_preview(std::move(preview))
{
    setPadding(QMargins(20, 18, 20, 18));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("语言变体"), this);
    title->setFont(CorvantaTheme::font(17, QFont::Bold));
    column->addWidget(title);
    m_intro = new ParagraphLabel(this);
    m_intro->setFont(CorvantaTheme::font(12));
    CorvantaTheme::setTextRole(m_intro, CorvantaTheme::TextRole::Muted);
    column->addWidget(m_intro);

    auto* chipBox = new QWidget(this);
    auto* chips = new FlowLayout(chipBox, 8, 8);
    chips->setContentsMargins(0, 0, 0, 0);
    const QStringList& codes = UgcLangs::codes();
    // Codes and labels are read at the same index, so both lists must keep the same length and
    // order.
    for (int i = 0; i < codes.size(); ++i) {
        const QString code = codes.at(i);
        auto* chip = new ChoiceChip(UgcLangs::labels().at(i), false, chipBox);
        // ChoiceChip keeps its own look until refresh(); the state decides what is ticked.
        connect(chip, &QPushButton::clicked, this, [this, code] { m_state.variants().toggleLocale(code); });
        chips->addWidget(chip);
        m_chips.append({code, chip});
    }
    column->addWidget(chipBox);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_scripts = new QPushButton(this);
    CorvantaTheme::setRole(m_scripts, CorvantaTheme::Role::Filled);
    connect(m_scripts, &QPushButton::clicked, this,
            [this] { startTask(this, m_context, m_state.variants().generateSelectedScripts()); });
    buttons->addWidget(m_scripts);
    m_dub = new QPushButton(QStringLiteral("② 确认文案并配音合成"), this);
    CorvantaTheme::setRole(m_dub, CorvantaTheme::Role::Outlined);
    connect(m_dub, &QPushButton::clicked, this,
            [this] { startTask(this, m_context, m_state.variants().dubAndMergeSelected()); });
    buttons->addWidget(m_dub);
    buttons->addStretch(1);
    column->addLayout(buttons);
    m_hint = new ParagraphLabel(this);
    m_hint->setFont(CorvantaTheme::font(12));
    CorvantaTheme::setTextRole(m_hint, CorvantaTheme::TextRole::Muted);
    column->addWidget(m_hint);

    m_editorBox = new QVBoxLayout;
    m_editorBox->setSpacing(12);
    column->addLayout(m_editorBox);

    // The signal only covers later changes. The direct call gives the intro, the first button and
    // the hint their first texts and creates editors for variants already stored.
    connect(&m_state, &UgcStudioState::changed, this, &UgcLocaleVariantsCard::refresh);
    refresh();
}

// Null means either an unknown code or the base language, whose chip exists but is hidden.
// isVisibleTo(this) asks about the chip relative to the card, so the answer is right even before
// the card itself is on screen.
ChoiceChip* UgcLocaleVariantsCard::chip(const QString& code) const
{
    for (const auto& [chipCode, chip] : m_chips) {
        if (chipCode == code && chip->isVisibleTo(this)) {
            return chip;
        }
    }
    return nullptr;
}

QString UgcLocaleVariantsCard::hintText() const { return m_hint->isVisibleTo(this) ? m_hint->text() : QString(); }

// Searches the list left by the last finished refresh. While refresh() runs, that is still the old
// list, which is how it finds the editors to reuse.
UgcLocaleVariantEditor* UgcLocaleVariantsCard::editor(const QString& code) const
{
    for (UgcLocaleVariantEditor* editor : m_editors) {
        if (editor->code() == code) {
            return editor;
        }
    }
    return nullptr;
}

void UgcLocaleVariantsCard::refresh()
{
    UgcLocaleStages& stages = m_state.variants();
    // Chip codes are compared with the normalized base code, not with the raw script language held
    // by the state.
    const QString base = UgcLangs::normalize(m_state.scriptLang);
    const bool busy = m_state.aiBusy();
    m_intro->setText(QStringLiteral("复用各段原视频画面。流程：① 生成选中语言的口播文案并检查修改 → ② "
                                    "确认后再配音合成。也可对单段重新配音。母版语言：") +
                     UgcLangs::label(base) +
                     QStringLiteral("。中/英克隆你的音色；日/德/法/西等用目标语 TTS（音色可能与母版不同），"
                                    "请对各语言重新配音后再预览。"));
    for (const auto& [code, chip] : m_chips) {
        chip->setVisible(code != base);
        chip->setSelected(m_state.selectedLocales.contains(code));
        chip->setEnabled(!busy);
    }
    // Example: base speeches filled and one language ticked, but a step's video missing. Button ①
    // is enabled, button ② is not, and the second hint shows. With nothing ticked both buttons are
    // disabled and that hint stays away.
    const bool ticked = !m_state.selectedLocales.isEmpty();
    const bool speechesFilled = stages.baseSpeechesFilled();
    const bool stepTwoReady = stages.hasBaseVideosReady() && stages.selectedHaveScripts();
    m_scripts->setText(busy ? QStringLiteral("处理中…") : QStringLiteral("① 生成选中变体文案"));
    m_scripts->setEnabled(!busy && speechesFilled && ticked);
    m_dub->setEnabled(!busy && stepTwoReady && ticked);
    QString hint;
    // Missing base speeches come first because step ① needs them; the hint for step ② appears only
    // once they are filled.
    if (!speechesFilled) {
        hint = QStringLiteral("需先有母版各段口播 speech，才能生成变体文案。");
    } else if (ticked && !stepTwoReady) {
        hint = QStringLiteral("第二步需：各段原视频已就绪，且勾选语言的口播文案已全部填好。");
    }
    m_hint->setText(hint);
    m_hint->setVisible(!hint.isEmpty());

    // One editor per stored variant, in map order; editors keep their fields across redraws.
    QList<UgcLocaleVariantEditor*> editors;
    for (const auto& [code, variant] : m_state.locales) {
        UgcLocaleVariantEditor* editor = this->editor(code);
        if (!editor) {
            // The map only grows while the card lives, so new editors go to the end.
            editor = new UgcLocaleVariantEditor(m_context, m_state, code, m_preview, this);
            m_editorBox->addWidget(editor);
        }
        editors.append(editor);
    }
    // An editor whose code has left the map is dropped. deleteLater() keeps it alive until the
    // event loop runs again, so a signal handler of that editor still on the call stack does not
    // return into a destroyed object.
    for (UgcLocaleVariantEditor* old : m_editors) {
        if (!editors.contains(old)) {
            old->deleteLater();
        }
    }
    m_editors = editors;
    // New and kept editors alike get their content here, after m_editors has been replaced.
    for (UgcLocaleVariantEditor* editor : m_editors) {
        editor->refresh();
    }
}
