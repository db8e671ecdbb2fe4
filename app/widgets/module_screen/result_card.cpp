/*
 * Builds the whole card in the constructor from one result; there is no update, so a change of
 * result or of enabled state needs a new card. Whether the result has a local file is decided once
 * and selects both the kind of tile and the path line at the bottom. Buttons run their actions
 * directly, while a click on the tile reaches the preview action through the event filter.
 */
#include "widgets/module_screen/result_card.h"

#include "theme/keyboard_access.h"
#include "services/media_cache.h"
#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "widgets/elided_label.h"
#include "widgets/focus_keeper.h"
#include "widgets/local_path_line.h"
#include "widgets/paragraph_label.h"
#include "widgets/thumbnail_view.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

ResultCard::ResultCard(const ScreenContext& context, const GenResult& result, const QString& timeText, bool enabled,
                       Actions actions, QWidget* parent)
    : QWidget(parent), m_id(result.id), m_enabled(enabled), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("cvResultCard"));
    FocusKeeper::markCard(this, m_id);
    // A QWidget subclass does not paint a style sheet background unless this is set.
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(14);
    const QString path = result.localPath.value_or(QString());
    // A result without a local path gives an empty path here and ends up with the icon tile.
    const bool local = MediaCache::isLocalFile(path);
    const QSize tileSize(100, 130);
    if (local) {
        auto* picture = new ThumbnailView(tileSize, ThumbnailLoader::Fit::CropToFill, this);
        picture->setCornerRadius(12);
        picture->setBackground(CorvantaTheme::outlineVariant());
        // Turned off on the view, which has its own background colour set above.
        picture->setBrokenIcon(false);
        picture->setPath(path);
        m_tile = picture;
    } else {
        auto* icon = new QLabel(this);
        icon->setFixedSize(tileSize);
        icon->setAlignment(Qt::AlignCenter);
        icon->setObjectName(QStringLiteral("cvResultTile"));
        icon->setPixmap(MaterialIcons::pixmap(mi::image, CorvantaTheme::muted(), 32));
        m_tile = icon;
    }
    m_tile->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    KeyboardAccess::markTappable(m_tile);
    m_tile->setAccessibleName(QStringLiteral("预览"));
    // The tile is one of two widget types, so its mouse releases are caught by this card's filter
    // instead of in a subclass of each.
    m_tile->installEventFilter(this);
    row->addWidget(m_tile, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* head = new QLabel(result.aspectRatio + QStringLiteral(" · ") + result.resolution, this);
    head->setFont(CorvantaTheme::font(14, 800));
    column->addWidget(head);
    if (!timeText.isEmpty()) {
        auto* time = new QLabel(timeText, this);
        CorvantaTheme::setTextRole(time, CorvantaTheme::TextRole::Muted);
        column->addWidget(time);
    }
    // Trimmed first, so a prompt of blanks alone adds no empty label.
    const QString prompt = result.prompt.trimmed();
    if (!prompt.isEmpty()) {
        column->addWidget(new ElidedLabel(prompt, 2, this));
    }
    if (result.note && !result.note->isEmpty()) {
        auto* note = new ParagraphLabel(*result.note, this);
        CorvantaTheme::setTextRole(note, CorvantaTheme::TextRole::Muted);
        column->addWidget(note);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Adds a button only for an action that is set, so the row closes up without gaps. The
    // reference captures are fine because add() is used only inside this constructor.
    const auto add = [&](const QString& text, const std::function<void()>& action) {
        if (!action) {
            return;
        }
        auto* b = new QPushButton(text, this);
        CorvantaTheme::setRole(b, CorvantaTheme::Role::Outlined);
        b->setEnabled(enabled);
        b->setCursor(Qt::PointingHandCursor);
        // The action is captured by value, since the handler runs long after add() has returned.
        connect(b, &QPushButton::clicked, this, [action] { action(); });
        buttons->addWidget(b);
    };
    add(QStringLiteral("预览"), m_actions.preview);
    add(QStringLiteral("存入素材图"), m_actions.saveToLibrary);
    add(QStringLiteral("系统打开"), m_actions.open);
    add(QStringLiteral("删除"), m_actions.remove);
    buttons->addStretch(1);
    column->addLayout(buttons);
    if (local) {
        column->addWidget(new LocalPathLine(context, path, QStringLiteral("本地：")));
    }
    // Takes up the spare height, so the texts stay at the top when the tile is taller than they
    // are.
    column->addStretch(1);
    row->addLayout(column, 1);
}

// Finds a button by its exact text, first match first; null when its action was empty and the
// button was never made.
QPushButton* ResultCard::button(const QString& text) const
{
    for (QPushButton* b : findChildren<QPushButton*>()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

bool ResultCard::eventFilter(QObject* watched, QEvent* event)
{
    // A disabled card has its tile still in place, so m_enabled is tested here as well as on the
    // buttons.
    if (watched == m_tile && event->type() == QEvent::MouseButtonRelease && m_enabled && m_actions.preview) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_actions.preview();
            // True ends the event here; releases of other buttons go on to the tile as usual.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
