/*
 * Shows one asset as a card of fixed size, with a picture or placeholder above a title, a status
 * line and an action label. The constructor builds every widget once; from then on refresh alone
 * decides what is visible, from m_view and m_options. New state enters through apply, which stores
 * the view and calls refresh. A click on the card goes through tap to the onTap callback, while
 * the badge calls onPreview.
 */
#include "features/ugc/ugc_asset_card.h"

#include "theme/keyboard_access.h"
#include "theme/corvanta_theme.h"
#include "theme/material_glyphs.h"
#include "theme/material_icons.h"
#include "widgets/paragraph_label.h"
#include "widgets/prefer_local_image.h"
#include "widgets/spinner.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

namespace {

constexpr int kWidth = 148;
constexpr int kHeight = 168;
constexpr int kPictureHeight = 112;

bool nonEmpty(const std::optional<QString>& text) { return text && !text->isEmpty(); }

}  // namespace

UgcAssetCard::UgcAssetCard(const QString& title, const QString& hint, char32_t icon, const Options& options,
                           std::function<void()> onTap, std::function<void()> onPreview, QWidget* parent)
    : QWidget(parent), m_hint(hint), m_options(options), m_onTap(std::move(onTap)), m_onPreview(std::move(onPreview))
{
    setObjectName(QStringLiteral("cvUgcAssetCard"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
    KeyboardAccess::markTappable(this);
    setAccessibleName(title);
    // Gives the first refresh a label before any view has been applied. apply later replaces the
    // whole view, so each one must bring its own label.
    m_view.actionLabel = options.actionLabel;

    auto* column = new QVBoxLayout(this);
    // The side margins of 1 px leave 146 of the 148 px, hence kWidth - 2 for whatever fills the
    // picture area.
    column->setContentsMargins(1, 1, 1, 8);
    column->setSpacing(6);
    auto* area = new QWidget(this);
    area->setFixedHeight(kPictureHeight);
    column->addWidget(area);
    m_picture = new PreferLocalImage(QSize(kWidth - 2, kPictureHeight), area);
    m_picture->setCornerRadius(13);
    // The picture takes no mouse events, so it does not swallow clicks meant for the card.
    m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder = new QWidget(area);
    m_placeholder->setObjectName(QStringLiteral("cvUgcAssetPlaceholder"));
    m_placeholder->setAttribute(Qt::WA_StyledBackground);
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder->setGeometry(0, 0, kWidth - 2, kPictureHeight);
    auto* holder = new QVBoxLayout(m_placeholder);
    holder->setContentsMargins(8, 8, 8, 8);
    holder->setSpacing(4);
    holder->addStretch(1);
    m_placeholderIcon = new QLabel(m_placeholder);
    m_placeholderIcon->setAlignment(Qt::AlignCenter);
    m_placeholderIcon->setPixmap(MaterialIcons::pixmap(icon, CorvantaTheme::primary(), 30));
    // The code point is kept on the label so that refresh can draw the original icon again after
    // the music note has replaced it.
    m_placeholderIcon->setProperty("cvIcon", QVariant::fromValue(uint(icon)));
    holder->addWidget(m_placeholderIcon);
    m_placeholderText = new ParagraphLabel(hint, m_placeholder);
    m_placeholderText->setAlignment(Qt::AlignCenter);
    m_placeholderText->setMaximumHeight(36);
    m_placeholderText->setFont(CorvantaTheme::font(12));
    CorvantaTheme::setTextRole(m_placeholderText, CorvantaTheme::TextRole::Muted);
    holder->addWidget(m_placeholderText);
    holder->addStretch(1);

    m_badge = new QToolButton(area);
    m_badge->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_badge->setIconSize(QSize(12, 12));
    m_badge->setCursor(Qt::PointingHandCursor);
    m_badge->setObjectName(QStringLiteral("cvUgcAssetBadge"));
    connect(m_badge, &QToolButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a card without a preview handler needs this
        // test.
        if (m_onPreview) {
            m_onPreview();
        }
    });

    m_veil = new QWidget(area);
    m_veil->setObjectName(QStringLiteral("cvUgcAssetVeil"));
    m_veil->setAttribute(Qt::WA_StyledBackground);
    // The area has no layout: picture, placeholder and veil share one rectangle, and stacking
    // order decides which is seen.
    m_veil->setGeometry(0, 0, kWidth - 2, kPictureHeight);
    auto* veilColumn = new QVBoxLayout(m_veil);
    veilColumn->addStretch(1);
    veilColumn->addWidget(new Spinner(22, 2.5, Qt::white, m_veil), 0, Qt::AlignCenter);
    auto* veilText = new QLabel(QStringLiteral("生成中…"), m_veil);
    veilText->setObjectName(QStringLiteral("cvUgcAssetVeilText"));
    veilColumn->addWidget(veilText, 0, Qt::AlignCenter);
    veilColumn->addStretch(1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(10, 0, 10, 0);
    footer->setSpacing(4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_title = new QLabel(title, this);
    m_title->setFont(CorvantaTheme::font(13, QFont::Bold));
    texts->addWidget(m_title);
    m_line = new QLabel(this);
    m_line->setFont(CorvantaTheme::font(11));
    CorvantaTheme::setTextRole(m_line, CorvantaTheme::TextRole::Muted);
    m_line->setMinimumWidth(1);
    // With its width hint ignored, a long file name is clipped and cannot push the action label
    // out of the fixed card.
    m_line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_line);
    footer->addLayout(texts, 1);
    m_action = new QLabel(this);
    m_action->setFont(CorvantaTheme::font(12, QFont::DemiBold));
    CorvantaTheme::setTextRole(m_action, CorvantaTheme::TextRole::Accent);
    footer->addWidget(m_action, 0, Qt::AlignBottom);
    column->addLayout(footer);
    refresh();
}

bool UgcAssetCard::hasContent() const { return nonEmpty(m_view.localPath) || nonEmpty(m_view.networkUrl); }

void UgcAssetCard::apply(const View& view)
{
    // m_applied lets the first view through even if it equals the initial one; after that, equal
    // views cost no refresh.
    if (m_applied && view == m_view) {
        return;
    }
    m_applied = true;
    m_view = view;
    refresh();
}

void UgcAssetCard::refresh()
{
    const bool content = hasContent();
    // A local file is preferred to the network address, but the local path of an audio asset is
    // never drawn as a picture; its file name goes into the placeholder.
    const bool localShown = nonEmpty(m_view.localPath) && !m_options.isAudio;
    const bool networkShown = !localShown && nonEmpty(m_view.networkUrl);
    const bool audioWithPath = m_options.isAudio && nonEmpty(m_view.localPath);
    m_picture->setVisible(localShown || networkShown);
    if (localShown || networkShown) {
        m_picture->setSource(localShown ? m_view.localPath : std::nullopt, m_view.networkUrl);
    }
    m_placeholder->setVisible(!(localShown || networkShown));
    // Remembers the last look, so the style property and the icon are redone only when the card
    // changes between the plain and the audio form.
    if (m_placeholderLook != int(audioWithPath)) {
        m_placeholderLook = int(audioWithPath);
        CorvantaTheme::setStyleProperty(m_placeholder, "cvAudio", audioWithPath);
        m_placeholderIcon->setPixmap(
            audioWithPath ? MaterialIcons::pixmap(mi::music_note, QColor(0x15, 0x80, 0x3D), 30)
                          : MaterialIcons::pixmap(char32_t(m_placeholderIcon->property("cvIcon").toUInt()),
                                                  CorvantaTheme::primary(), 30));
    }
    m_placeholderText->setText(audioWithPath ? QFileInfo(*m_view.localPath).fileName() : m_hint);
    // The veil covers the picture area: what it would half show under its own text goes.
    m_placeholderIcon->setVisible(!m_view.busy);
    m_placeholderText->setVisible(!m_view.busy);

    // The badge needs something to preview, a view that allows it and a handler, and it gives way
    // to the veil while busy.
    const bool badge = content && m_view.previewable && m_onPreview && !m_view.busy;
    m_badge->setVisible(badge);
    if (badge) {
        if (!m_options.isAudio) {
            m_badge->setText(QStringLiteral("预览"));
            m_badge->setIcon(MaterialIcons::icon(mi::zoom_in, Qt::white, 12));
        } else if (m_view.playing) {
            m_badge->setText(QStringLiteral("停止"));
            m_badge->setIcon(MaterialIcons::icon(mi::stop_circle, Qt::white, 12));
        } else {
            m_badge->setText(QStringLiteral("预听"));
            m_badge->setIcon(MaterialIcons::icon(mi::play_arrow, Qt::white, 12));
        }
        // The texts differ in width, so the badge is sized before it is placed: one 50 px wide
        // goes to x = 148 - 2 - 50 - 6 = 90, which leaves 6 px to the right.
        m_badge->adjustSize();
        m_badge->move(kWidth - 2 - m_badge->width() - 6, 6);
        m_badge->raise();
    }
    m_veil->setVisible(m_view.busy);
    // Raised after the badge, so the veil ends up on top of everything in the area.
    m_veil->raise();

    // The order sets the priority: busy hides the name of earlier content, a local file name comes
    // before the general "已生成", and the hint is left for an empty card.
    if (m_view.busy) {
        m_line->setText(QStringLiteral("生成中…"));
    } else if (nonEmpty(m_view.localPath)) {
        m_line->setText(QFileInfo(*m_view.localPath).fileName());
    } else if (nonEmpty(m_view.networkUrl)) {
        m_line->setText(QStringLiteral("已生成"));
    } else {
        m_line->setText(m_hint);
    }
    // aiBusy does not hide the label; it only blocks the tap and changes the cursor.
    const bool action = !m_view.busy && m_onTap;
    m_action->setVisible(action);
    // Once there is content the label turns to "重选", unless forceActionLabel keeps the one from
    // the view.
    m_action->setText(content && !m_options.forceActionLabel ? QStringLiteral("重选") : m_view.actionLabel);
    setCursor(!m_view.busy && !m_view.aiBusy && m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QString UgcAssetCard::title() const { return m_title->text(); }
QString UgcAssetCard::footerLine() const { return m_line->text(); }
// isVisibleTo gives the right answer even while the card or its window is not shown, when
// isVisible would be false.
QString UgcAssetCard::actionText() const { return m_action->isVisibleTo(this) ? m_action->text() : QString(); }
bool UgcAssetCard::showsBusyVeil() const { return m_veil->isVisibleTo(this); }

void UgcAssetCard::tap()
{
    // The same condition picks the cursor in refresh; change both together, or the hand would
    // promise a tap that does nothing.
    if (!m_view.busy && !m_view.aiBusy && m_onTap) {
        m_onTap();
    }
}

void UgcAssetCard::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must fall inside the card, so dragging off before letting go cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        tap();
    }
}
