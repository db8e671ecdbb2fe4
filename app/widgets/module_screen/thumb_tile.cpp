/*
 * Stacks an image, a number and, when enabled, a remove button at fixed positions without a
 * layout. The path, number and enabled state are set once in the constructor, so a change needs a
 * new tile. The tile handles the preview click itself, while the remove button has its own
 * handler.
 */
#include "widgets/module_screen/thumb_tile.h"

#include "theme/keyboard_access.h"
#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "widgets/thumbnail_view.h"

#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

ThumbTile::ThumbTile(const QString& path, int index, bool enabled, std::function<void()> onPreview,
                     std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent), m_path(path), m_onPreview(std::move(onPreview))
{
    setFixedSize(110, 140);
    setCursor(Qt::PointingHandCursor);
    KeyboardAccess::markTappable(this);
    // size() is already the fixed 110 x 140 set above, so the image covers the whole tile.
    auto* image = new ThumbnailView(size(), ThumbnailLoader::Fit::CropToFill, this);
    image->setCornerRadius(12);
    image->setPath(path);
    image->move(0, 0);
    // Lets clicks on the image fall through to the tile, whose mouseReleaseEvent() starts the
    // preview.
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* badge = new QLabel(QString::number(index + 1), this);
    badge->setAlignment(Qt::AlignCenter);
    badge->setObjectName(QStringLiteral("cvThumbBadge"));
    badge->setGeometry(6, 6, 20, 20);
    // When disabled no button is made, and removeButton() returns null.
    if (enabled) {
        m_remove = new QToolButton(this);
        m_remove->setIcon(MaterialIcons::icon(mi::close, Qt::white, 14));
        m_remove->setIconSize(QSize(14, 14));
        m_remove->setAccessibleName(QStringLiteral("移除"));
        m_remove->setObjectName(QStringLiteral("cvThumbRemove"));
        // 28 from the right edge puts the button at x = 82, so its 22 pixels end at 104, 6 short
        // of the edge like the badge on the left.
        m_remove->setGeometry(width() - 28, 6, 22, 22);
        m_remove->setCursor(Qt::PointingHandCursor);
        connect(m_remove, &QToolButton::clicked, this, [onRemove = std::move(onRemove)] {
            if (onRemove) {
                onRemove();
            }
        });
    }
}

void ThumbTile::mouseReleaseEvent(QMouseEvent* event)
{
    // The tile still gets the release after the pointer was dragged off it, so the position test
    // lets the user back out of a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onPreview) {
        m_onPreview();
    }
}
