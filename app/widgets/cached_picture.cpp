/*
 * Paints a picture once into Qt's shared pixmap cache and draws it back without scaling.
 */
#include "widgets/cached_picture.h"

#include <QPainter>
#include <QPixmapCache>

QPixmap cachedPicture(const QString& key, QSize size, qreal ratio, const std::function<void(QPainter&)>& paint)
{
    QPixmap picture;
    // A hit is returned unchecked, so the key must hold all that shapes the drawing, size and
    // ratio included.
    if (!QPixmapCache::find(key, &picture)) {
        // 101 x 33 at ratio 1.5 is 151.5 x 49.5, rounded to 152 x 50 pixels.
        picture = QPixmap((QSizeF(size) * ratio).toSize());
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        paint(painter);
        painter.end();
        QPixmapCache::insert(key, picture);
    }
    return picture;
}

void drawCachedPicture(QPainter& painter, const QPixmap& picture)
{
    const qreal ratio = picture.devicePixelRatio();
    painter.save();
    painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio), true);
    painter.drawPixmap(QRectF(QPointF(), picture.size()), picture, QRectF(picture.rect()));
    painter.restore();
}
