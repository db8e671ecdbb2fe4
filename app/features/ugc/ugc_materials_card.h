/*
 * Declares a card driven by two plain structs: callbacks go in once through the constructor, and
 * the data to show comes in through each apply(). The card holds no reference to the studio state,
 * so its owner has to call apply() again after a change for it to show.
 */
#pragma once

#include "widgets/card_frame.h"

#include <QString>

#include <functional>
#include <optional>

class CaptionedField;
class CaptionedTextBox;
class QPushButton;
class UgcAssetCard;

// "1. 商品与素材": the product name, description and fusion requirement, the four material
// cards (model, product or scene, voice sample, fusion image) and the fusion image's library
// and analysis buttons. The texts stay editable at all times; the rest follows the view.
class UgcMaterialsCard : public CardFrame {
    Q_OBJECT

public:
    // Any member may be left empty; the matching edit or click then does nothing.
    struct Actions {
        std::function<void(const QString&)> productNameEdited;
        std::function<void(const QString&)> productDescEdited;
        std::function<void(const QString&)> fusionReqEdited;
        std::function<void()> pickModel;
        std::function<void()> pickProduct;
        std::function<void()> pickVoice;
        std::function<void()> generateFusion;
        std::function<void()> previewModel;
        std::function<void()> previewProduct;
        std::function<void()> toggleVoice;
        std::function<void()> previewFusion;
        std::function<void()> pickFusion;
        std::function<void()> saveFusion;
        std::function<void()> showAnalysis;
    };
    // A complete snapshot, not a set of changes: a field left at its default is shown as empty or
    // false, even if an earlier view had set it.
    struct View {
        QString productName;
        QString productDesc;
        QString fusionReq;
        std::optional<QString> modelLocalPath;
        std::optional<QString> productLocalPath;
        std::optional<QString> voiceLocalPath;
        bool voicePlaying = false;
        // The fusion image can have a local path, a network address, both or neither. The two
        // flags further down are set separately by the caller and are not derived from these.
        std::optional<QString> fusionLocalPath;
        std::optional<QString> fusionImageUrl;
        bool fusionBusy = false;
        bool hasFusionAsset = false;
        bool fusionFileExists = false;
        bool hasAnalysis = false;
        bool aiBusy = false;
        // Compares every member, including ones added later, so a new field takes part in the
        // check that skips unchanged views.
        bool operator==(const View&) const = default;
    };

    explicit UgcMaterialsCard(Actions actions, QWidget* parent = nullptr);
    Q_DISABLE_COPY(UgcMaterialsCard)

    void apply(const View& view);

    // The accessors hand out widgets that the card owns through Qt's parent chain; callers must
    // not delete them.
    CaptionedField* productName() const { return m_name; }
    CaptionedTextBox* productDesc() const { return m_desc; }
    CaptionedField* fusionReq() const { return m_req; }
    UgcAssetCard* modelCard() const { return m_model; }
    UgcAssetCard* productCard() const { return m_product; }
    UgcAssetCard* voiceCard() const { return m_voice; }
    UgcAssetCard* fusionCard() const { return m_fusion; }
    QPushButton* pickFusionButton() const { return m_pickFusion; }
    QPushButton* saveFusionButton() const { return m_saveFusion; }
    QPushButton* analysisButton() const { return m_analysis; }

private:
    Actions m_actions;
    // The last applied view plus whatever the user has typed since.
    View m_view;
    // False until the first apply(), which must run even when its view equals the default one.
    bool m_applied = false;
    CaptionedField* m_name = nullptr;
    CaptionedTextBox* m_desc = nullptr;
    CaptionedField* m_req = nullptr;
    UgcAssetCard* m_model = nullptr;
    UgcAssetCard* m_product = nullptr;
    UgcAssetCard* m_voice = nullptr;
    UgcAssetCard* m_fusion = nullptr;
    QPushButton* m_pickFusion = nullptr;
    QPushButton* m_saveFusion = nullptr;
    QPushButton* m_analysis = nullptr;
};
