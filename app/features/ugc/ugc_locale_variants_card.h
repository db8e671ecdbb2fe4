#pragma once

#include "features/ugc/ugc_locale_variant_editor.h"
#include "widgets/card_frame.h"
#include "widgets/screen_context.h"

#include <QList>
#include <QString>

class ChoiceChip;
class QLabel;
class QPushButton;
class QVBoxLayout;
class UgcStudioState;

// The studio's card of language variants: the languages to tick (all but the base
// language), button ① for their scripts, button ② for dubbing and films, a hint while a
// step is not possible, and one editor per stored variant. It draws the state whenever the
// state changes and hands every action to the state's variant stages.
class UgcLocaleVariantsCard : public CardFrame {
    Q_OBJECT

public:
    UgcLocaleVariantsCard(const ScreenContext& context, UgcStudioState& state,
                          UgcLocaleVariantEditor::PreviewVideo preview, QWidget* parent = nullptr);
    Q_DISABLE_COPY(UgcLocaleVariantsCard)

    void refresh();

    // What it shows (tests).
    ChoiceChip* chip(const QString& code) const;
    QPushButton* scriptsButton() const { return m_scripts; }
    QPushButton* dubButton() const { return m_dub; }
    QString hintText() const;
    QList<UgcLocaleVariantEditor*> editors() const { return m_editors; }
    UgcLocaleVariantEditor* editor(const QString& code) const;

private:
    ScreenContext m_context;
    UgcStudioState& m_state;
    UgcLocaleVariantEditor::PreviewVideo m_preview;

    QLabel* m_intro = nullptr;
    QList<std::pair<QString, ChoiceChip*>> m_chips;
    QPushButton* m_scripts = nullptr;
    QPushButton* m_dub = nullptr;
    QLabel* m_hint = nullptr;
    QVBoxLayout* m_editorBox = nullptr;
    QList<UgcLocaleVariantEditor*> m_editors;
};
