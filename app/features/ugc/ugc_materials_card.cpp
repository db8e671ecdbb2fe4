/*
 * Shows a view handed in from outside and reports edits and clicks through callbacks; it decides
 * nothing about the materials itself. The constructor builds the widgets and binds the callbacks,
 * and apply() then pushes each new view into them. The last view is kept and also updated by the
 * user's typing, so a view that merely echoes an edit back compares equal and is skipped. Texts
 * written by apply() are set with signals blocked, which keeps the two directions from feeding
 * each other.
 */
#include "features/ugc/ugc_materials_card.h"

#include "features/ugc/ugc_asset_card.h"
#include "theme/corvanta_theme.h"
#include "theme/material_glyphs.h"
#include "widgets/captioned_field.h"
#include "widgets/captioned_text_box.h"
#include "widgets/flow_layout.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Wraps an action that may be empty into one that can always be invoked; calling an empty
// std::function directly would throw. The action is captured by copy, so the wrapper does not
// depend on the lifetime of the reference passed in.
std::function<void()> call(const std::function<void()>& action)
{
    return [action] {
        if (action) {
            action();
        }
    };
}

QPushButton* textButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    CorvantaTheme::setRole(button, CorvantaTheme::Role::Text);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// QLineEdit::setText() moves the cursor to the end and clears the undo history even for the same
// text, so an equal text is left alone.
void setIfDifferent(QLineEdit* field, const QString& text)
{
    if (field->text() != text) {
        field->setText(text);
    }
}

}  // namespace

// The parameter is moved into m_actions before the body runs, so the body must read m_actions and
// not the emptied parameter.
UgcMaterialsCard::UgcMaterialsCard(Actions actions, QWidget* parent)
    : CardFrame(Style{CorvantaTheme::surface(), CorvantaTheme::hairline(), 1, 16, CorvantaTheme::shadowSm()}, parent),
      m_actions(std::move(actions))
{
    setPadding(QMargins(20, 16, 20, 16));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("1. 商品与素材"), this);
    title->setFont(CorvantaTheme::font(16, QFont::Bold));
    column->addWidget(title);

    m_name = new CaptionedField(QStringLiteral("商品名称 *"), QString(), this);
    m_desc = new CaptionedTextBox(QStringLiteral("商品描述"), 2, 4, this);
    m_req = new CaptionedField(QStringLiteral("融合图要求"), QStringLiteral("自然融合"), this);
    // The stored view is updated before the callback. If the callback leads straight to apply()
    // with the new name and nothing else changed, the views match and the field is not touched
    // while the user types.
    connect(m_name->field(), &QLineEdit::textChanged, this, [this](const QString& text) {
        m_view.productName = text;
        if (m_actions.productNameEdited) {
            m_actions.productNameEdited(text);
        }
    });
    // QPlainTextEdit::textChanged carries no text and also fires when only formatting changes, so
    // the text is compared with the stored one before an edit is reported.
    connect(m_desc->box(), &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_desc->text();
        if (text != m_view.productDesc) {
            m_view.productDesc = text;
            if (m_actions.productDescEdited) {
                m_actions.productDescEdited(text);
            }
        }
    });
    connect(m_req->field(), &QLineEdit::textChanged, this, [this](const QString& text) {
        m_view.fusionReq = text;
        if (m_actions.fusionReqEdited) {
            m_actions.fusionReqEdited(text);
        }
    });
    column->addWidget(m_name);
    column->addWidget(m_desc);
    column->addWidget(m_req);

    auto* cards = new QWidget(this);
    auto* flow = new FlowLayout(cards, 12, 12);
    flow->setContentsMargins(0, 4, 0, 0);
    // The card callbacks are bound here from copies; changing m_actions afterwards would not reach
    // them.
    m_model = new UgcAssetCard(QStringLiteral("模特图"), QStringLiteral("从模版库选择"), mi::person, {},
                               call(m_actions.pickModel), call(m_actions.previewModel), cards);
    m_product = new UgcAssetCard(QStringLiteral("产品/场景图"), QStringLiteral("从模版库选择"), mi::shopping_bag, {},
                                 call(m_actions.pickProduct), call(m_actions.previewProduct), cards);
    UgcAssetCard::Options audio;
    audio.isAudio = true;
    m_voice = new UgcAssetCard(QStringLiteral("音色文件"), QStringLiteral("从语音库选择"), mi::record_voice_over, audio,
                               call(m_actions.pickVoice), call(m_actions.toggleVoice), cards);
    UgcAssetCard::Options fusion;
    fusion.actionLabel = QStringLiteral("生成");
    fusion.forceActionLabel = true;
    m_fusion = new UgcAssetCard(QStringLiteral("融合图"), QStringLiteral("生成或从库选择"), mi::auto_fix_high, fusion,
                                call(m_actions.generateFusion), call(m_actions.previewFusion), cards);
    for (UgcAssetCard* card : {m_model, m_product, m_voice, m_fusion}) {
        flow->addWidget(card);
    }
    column->addWidget(cards);

    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    m_pickFusion = textButton(QStringLiteral("从融合图库选择"), this);
    connect(m_pickFusion, &QPushButton::clicked, this, call(m_actions.pickFusion));
    m_saveFusion = textButton(QStringLiteral("融合图存入模版库"), this);
    connect(m_saveFusion, &QPushButton::clicked, this, call(m_actions.saveFusion));
    m_analysis = textButton(QStringLiteral("查看视觉分析"), this);
    connect(m_analysis, &QPushButton::clicked, this, call(m_actions.showAnalysis));
    row->addWidget(m_pickFusion);
    row->addWidget(m_saveFusion);
    row->addWidget(m_analysis);
    row->addStretch(1);
    column->addLayout(row);
}

void UgcMaterialsCard::apply(const View& view)
{
    // Without the m_applied test, a first view equal to the default one would be skipped, and the
    // buttons' visibility and labels would never be set.
    if (m_applied && view == m_view) {
        return;
    }
    m_applied = true;
    m_view = view;
    {
        // Texts set from the state (a restore) are not edits of the user.
        const QSignalBlocker name(m_name->field());
        const QSignalBlocker desc(m_desc->box());
        const QSignalBlocker req(m_req->field());
        setIfDifferent(m_name->field(), view.productName);
        // Guarded for the same reason as the line fields: setPlainText() resets the cursor and the
        // undo history.
        if (m_desc->text() != view.productDesc) {
            m_desc->box()->setPlainText(view.productDesc);
        }
        setIfDifferent(m_req->field(), view.fusionReq);
    }
    // The part the four cards share. The voice and fusion cards add their own fields to the result
    // before it is applied.
    const auto cardView = [&view](const std::optional<QString>& path) {
        UgcAssetCard::View card;
        card.localPath = path;
        card.actionLabel = QStringLiteral("选择");
        card.aiBusy = view.aiBusy;
        return card;
    };
    m_model->apply(cardView(view.modelLocalPath));
    m_product->apply(cardView(view.productLocalPath));
    UgcAssetCard::View voice = cardView(view.voiceLocalPath);
    voice.playing = view.voicePlaying;
    m_voice->apply(voice);
    UgcAssetCard::View fusion = cardView(view.fusionLocalPath);
    fusion.networkUrl = view.fusionImageUrl;
    fusion.busy = view.fusionBusy;
    fusion.previewable = view.hasFusionAsset;
    fusion.actionLabel = view.hasFusionAsset ? QStringLiteral("重生成") : QStringLiteral("生成");
    m_fusion->apply(fusion);
    // The cards stay enabled as widgets in every view; a running AI task reaches them through
    // aiBusy in their own view.
    for (UgcAssetCard* card : {m_model, m_product, m_voice, m_fusion}) {
        card->setEnabled(true);
    }
    m_pickFusion->setEnabled(!view.aiBusy);
    // Saving needs the file as well as the asset. With an asset whose file does not exist, this
    // button is hidden while the analysis button still shows.
    m_saveFusion->setVisible(view.hasFusionAsset && view.fusionFileExists);
    m_analysis->setVisible(view.hasFusionAsset);
    // A missing analysis changes only the label; the button stays clickable.
    m_analysis->setText(view.hasAnalysis ? QStringLiteral("查看视觉分析") : QStringLiteral("查看视觉分析（暂无）"));
}
