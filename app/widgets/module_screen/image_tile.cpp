/*
 * Shows a local image, scaled and cropped to fill a fixed-size box, or a tinted icon when the path
 * is no local file or the decode fails. The constructor does the whole job once and leaves the
 * outcome as a property on the label, which showsImage() reads back.
 */
#include "widgets/module_screen/image_tile.h"

#include "services/media_cache.h"
#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"

#include <QImageReader>
#include <QLabel>

ImageTile::ImageTile(const QString& path, QSize size, char32_t fallbackIcon, QWidget* parent) : QWidget(parent)
{
    setFixedSize(size);
    auto* label = new QLabel(this);
    label->setGeometry(rect());
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;")
                             .arg(CorvantaTheme::css(CorvantaTheme::outlineVariant())));
    m_content = label;
    if (MediaCache::isLocalFile(path)) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize source = reader.size();
        if (source.isValid()) {
            // Expanding makes the image cover the box on both axes: 1000x500 for a 100x100 tile
            // loads as 200x100, and the centred crop below then starts at x 50.
            reader.setScaledSize(source.scaled(size, Qt::KeepAspectRatioByExpanding));
        }
        const QImage image = reader.read();
        if (!image.isNull()) {
            const QRect crop(QPoint((image.width() - size.width()) / 2, (image.height() - size.height()) / 2), size);
            label->setPixmap(QPixmap::fromImage(image.copy(crop)));
            label->setProperty("showsImage", true);
            return;
        }
    }
    label->setPixmap(MaterialIcons::pixmap(fallbackIcon, CorvantaTheme::muted(), 32));
}

bool ImageTile::showsImage() const { return m_content->property("showsImage").toBool(); }
