/*
 * Shows one library entry as a button with a preview above its name. Images get a child
 * ThumbnailView; for other kinds paintEvent draws a glyph on a rounded panel. Both ways take their
 * area from previewRect, so preview and name stay in step when the tile is resized.
 */
#include "widgets/library_tile.h"

#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "widgets/elided_label.h"
#include "widgets/thumbnail_view.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int nameHeight = 40;
constexpr int nameGap = 6;
}  // namespace

LibraryTile::LibraryTile(const TemplateItem& item, QWidget* parent) : QAbstractButton(parent), m_item(item)
{
    setText(item.name);
    setAccessibleName(item.name);
    setToolTip(item.name);
    setCursor(Qt::PointingHandCursor);
    if (TemplateKindX::isImage(item.kind)) {
        m_thumb = new ThumbnailView(QSize(120, 100), ThumbnailLoader::Fit::CropToFill, this);
        // Lets the button itself receive clicks made on its children.
        m_thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_thumb->setPath(item.filePath);
    }
    m_name = new ElidedLabel(item.name, 2, this);
    m_name->setFont(CorvantaTheme::font(12, 600));
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The grid gives the real size; the preview takes what the name leaves.
    resize(120, 146);
}

// A height of 146 leaves 146 - 40 - 6 = 100 for the preview; tiles lower than 47 still get 1.
QRect LibraryTile::previewRect() const { return QRect(0, 0, width(), std::max(1, height() - nameHeight - nameGap)); }

void LibraryTile::resizeEvent(QResizeEvent*)
{
    const QRect preview = previewRect();
    if (m_thumb) {
        m_thumb->setPictureSize(preview.size());
        m_thumb->move(preview.topLeft());
    }
    // QRect::bottom() is top + height - 1, hence the + 1: a preview 100 high puts the name at 99 +
    // 1 + 6 = 106.
    m_name->setGeometry(0, preview.bottom() + 1 + nameGap, width(), nameHeight);
}

void LibraryTile::paintEvent(QPaintEvent*)
{
    if (m_thumb) {
        return;  // the thumbnail paints the preview
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect preview = previewRect();
    QPainterPath path;
    path.addRoundedRect(QRectF(preview), 10, 10);
    const bool voice = m_item.kind == TemplateKind::voice;
    painter.fillPath(path, voice ? CorvantaTheme::primaryContainer() : QColor(0x1E, 0x29, 0x3B));
    // A third of the shorter side, kept within 20 to 44: 120 x 100 gives 33, while 300 x 200 gives
    // 66 and is cut to 44.
    const int glyph = std::clamp(std::min(preview.width(), preview.height()) / 3, 20, 44);
    painter.setFont(MaterialIcons::font(glyph));
    painter.setPen(voice ? CorvantaTheme::primary() : QColor(Qt::white));
    painter.drawText(preview, Qt::AlignCenter, MaterialIcons::glyph(voice ? mi::audiotrack : mi::play_arrow));
}
