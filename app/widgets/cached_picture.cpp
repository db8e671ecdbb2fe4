#include "widgets/cached_picture.h"

#include <QPainter>
#include <QPixmapCache>

QPixmap cachedPicture(const QString& key, QSize size, qreal ratio, const std::function<void(QPainter&)>& paint)
{
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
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
