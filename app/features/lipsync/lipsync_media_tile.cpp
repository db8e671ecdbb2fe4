/*
 * Shows one media input as a clickable card and reports taps through callbacks instead of signals.
 * The constructor builds the widgets once, and set() then derives the look from a path and a busy
 * flag. The tile does not keep the path: the owner holds it and calls set() again after a change.
 * Clicks on the card arrive through an event filter, while the badges are real buttons lying on
 * top of it.
 */
#include "features/lipsync/lipsync_media_tile.h"

#include "theme/keyboard_access.h"
#include "services/media_cache.h"
#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "widgets/elided_label.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

namespace {

QToolButton* badge(const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setObjectName(QStringLiteral("cvMediaBadge"));
    return button;
}

}  // namespace

// onTap and onClear are called without a check, so both must hold a callable; onPreview may be
// empty.
LipsyncMediaTile::LipsyncMediaTile(const QString& label, const QString& hint, bool isAudio, std::function<void()> onTap,
                                   std::function<void()> onClear, std::function<void()> onPreview, QWidget* parent)
    : QWidget(parent), m_hint(hint), m_isAudio(isAudio), m_onTap(std::move(onTap))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* caption = new QLabel(label, this);
    CorvantaTheme::setTextRole(caption, CorvantaTheme::TextRole::Strong);
    column->addWidget(caption);
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("cvMediaCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_card->setFixedSize(220, 120);
    m_card->setCursor(Qt::PointingHandCursor);
    KeyboardAccess::markTappable(m_card);
    m_card->setAccessibleName(label);
    // The card is a plain QWidget without a clicked signal, so eventFilter() watches its mouse
    // releases instead.
    m_card->installEventFilter(this);
    auto* inside = new QVBoxLayout(m_card);
    inside->setAlignment(Qt::AlignCenter);
    m_icon = new QLabel(m_card);
    m_icon->setObjectName(QStringLiteral("cvMediaIcon"));
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setFont(MaterialIcons::font(34));
    // Lets clicks over the icon go straight to the card under it; the hint label gets the same
    // treatment.
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hintLabel = new QLabel(hint, m_card);
    m_hintLabel->setAlignment(Qt::AlignCenter);
    m_hintLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    CorvantaTheme::setTextRole(m_hintLabel, CorvantaTheme::TextRole::Muted);
    inside->addWidget(m_icon);
    inside->addWidget(m_hintLabel);
    m_clear = badge(QStringLiteral("×"), m_card);
    // The badges are not in the card's layout, so they need their size and position set by hand.
    m_clear->adjustSize();
    m_clear->move(8, 8);
    connect(m_clear, &QToolButton::clicked, this, [onClear] { onClear(); });
    if (!isAudio) {
        m_preview = badge(QStringLiteral("预览"), m_card);
        m_preview->adjustSize();
        // Right-aligns the badge with an 8 pixel margin in the 220 wide card: a badge 50 wide
        // lands at x = 162. The fixed card size is what lets this be computed once.
        m_preview->move(220 - 8 - m_preview->sizeHint().width(), 8);
        connect(m_preview, &QToolButton::clicked, this, [onPreview] {
            if (onPreview) {
                onPreview();
            }
        });
    }
    column->addWidget(m_card);
    m_name = new ElidedLabel(QString(), 1, this);
    m_name->setColor(CorvantaTheme::muted());
    m_name->setFixedWidth(220);
    column->addWidget(m_name);
    set(std::nullopt, false);
}

void LipsyncMediaTile::set(const std::optional<QString>& path, bool busy)
{
    // Filled depends on the file, not just on a path being set. The same flag guards the
    // dereference of the path for the name below.
    m_filled = MediaCache::isLocalFile(path);
    m_busy = busy;
    // An invalid variant stands for the empty state, so the style sheet's cvFill rules apply to a
    // filled tile only.
    const QVariant fill = !m_filled ? QVariant() : QVariant(QString::fromLatin1(m_isAudio ? "audio" : "video"));
    CorvantaTheme::setStyleProperty(m_card, "cvFill", fill);
    CorvantaTheme::setStyleProperty(m_icon, "cvFill", fill);
    const char32_t glyph = m_filled ? (m_isAudio ? mi::music_note : mi::play_arrow)
                                    : (m_isAudio ? mi::record_voice_over : mi::video_library);
    m_icon->setText(MaterialIcons::glyph(glyph));
    m_hintLabel->setVisible(!m_filled);
    m_clear->setVisible(m_filled && !busy);
    // Null for an audio tile, which gets no preview badge. The badge stays usable while busy,
    // unlike the clear badge.
    if (m_preview) {
        m_preview->setVisible(m_filled);
    }
    m_card->setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
    m_name->setVisible(m_filled);
    m_name->setText(m_filled ? QFileInfo(*path).fileName() : QString());
}

// isVisible() is also false while a parent is hidden, so this gives an empty string until the tile
// is really on screen.
QString LipsyncMediaTile::shownName() const { return m_name->isVisible() ? m_name->text() : QString(); }

bool LipsyncMediaTile::eventFilter(QObject* watched, QEvent* event)
{
    // Acts on the release of the left button and consumes it. While busy the event falls through
    // to the default handling and no tap is reported.
    if (watched == m_card && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !m_busy) {
        m_onTap();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
