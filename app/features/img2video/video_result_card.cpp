/*
 * Builds one result row out of the Content it is given and turns clicks into that Content's
 * callbacks. The constructor lays out the poster on the left and the texts, action buttons and
 * path line on the right, then keeps just the id, the enabled flag and the preview callback.
 * Action buttons call their callbacks directly; the poster is a plain widget, so its clicks come
 * in through eventFilter(). Nothing is updated later: a changed result needs a new card.
 */
#include "features/img2video/video_result_card.h"

#include "theme/keyboard_access.h"
#include "services/media_cache.h"
#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "widgets/elided_label.h"
#include "widgets/focus_keeper.h"
#include "widgets/local_path_line.h"
#include "widgets/thumbnail_view.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace {

constexpr char32_t kPlayCircle = 0xe1c4;  // play_circle_filled

}  // namespace

// The id is copied and the preview callback moved out, so the body must use m_preview and not
// content.preview. The other fields of `content` are still whole.
VideoResultCard::VideoResultCard(const ScreenContext& context, Content content, bool enabled, QWidget* parent)
    : QWidget(parent), m_id(content.id), m_enabled(enabled), m_preview(std::move(content.preview))
{
    setObjectName(QStringLiteral("cvResultCard"));
    FocusKeeper::markCard(this, m_id);
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(14);

    m_poster = new QWidget(this);
    m_poster->setFixedSize(content.posterSize);
    m_poster->setObjectName(QStringLiteral("cvVideoPoster"));
    m_poster->setAttribute(Qt::WA_StyledBackground);
    m_poster->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Decides between picture and bare dark poster once, at construction. The path is dereferenced
    // just inside the branch below, after this check.
    m_posterShowsImage = MediaCache::isLocalFile(content.posterPath);
    if (m_posterShowsImage) {
        auto* picture = new ThumbnailView(content.posterSize, ThumbnailLoader::Fit::CropToFill, m_poster);
        picture->setBackground(CorvantaTheme::posterBackground());
        picture->setBrokenIcon(false);
        picture->setPath(*content.posterPath);
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* shade = new QWidget(m_poster);
        shade->setGeometry(QRect(QPoint(0, 0), content.posterSize));
        shade->setObjectName(QStringLiteral("cvPosterShade"));
        shade->setAttribute(Qt::WA_StyledBackground);
        shade->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Made after the picture and the shade, so it stacks above both. Like them it lets mouse
    // events through to m_poster, the one widget the event filter watches.
    auto* play = new QLabel(m_poster);
    play->setPixmap(MaterialIcons::pixmap(kPlayCircle, QColor(255, 255, 255, 230), 40));
    play->setAlignment(Qt::AlignCenter);
    play->setGeometry(QRect(QPoint(0, 0), content.posterSize));
    play->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_poster->installEventFilter(this);
    KeyboardAccess::markTappable(m_poster);
    m_poster->setAccessibleName(QStringLiteral("播放预览"));
    row->addWidget(m_poster, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* head = new QLabel(content.headline, this);
    CorvantaTheme::setTextRole(head, CorvantaTheme::TextRole::Strong);
    column->addWidget(head);
    for (const Detail& detail : content.details) {
        if (detail.text.isEmpty()) {
            continue;
        }
        auto* line = new ElidedLabel(detail.text, detail.maxLines, this);
        if (detail.muted) {
            line->setColor(CorvantaTheme::muted());
        }
        column->addWidget(line);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    for (const auto& [text, action] : content.actions) {
        auto* b = new QPushButton(text, this);
        CorvantaTheme::setRole(b, CorvantaTheme::Role::Outlined);
        b->setEnabled(enabled);
        b->setCursor(Qt::PointingHandCursor);
        // The callback is captured by value because `content` ends with the constructor while the
        // button lives on.
        connect(b, &QPushButton::clicked, this, [action] { action(); });
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    if (content.localPath && !content.localPath->isEmpty()) {
        column->addWidget(new LocalPathLine(context, *content.localPath, QStringLiteral("本地：")));
    }
    column->addStretch(1);
    row->addLayout(column, 1);
}

QPushButton* VideoResultCard::button(const QString& text) const
{
    // The search is recursive and stops at the first match, so with two actions of the same text
    // just one of them is reachable here.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

bool VideoResultCard::eventFilter(QObject* watched, QEvent* event)
{
    // A disabled card or an empty callback falls through to the base class; calling an empty
    // std::function would throw.
    if (watched == m_poster && event->type() == QEvent::MouseButtonRelease && m_enabled && m_preview) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_preview();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
