#include "widgets/thumbnail_loader.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPixmapCache>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <cmath>

namespace {

// Own pool: a screen of thumbnails must not queue behind (or hold up) file work.
QThreadPool& decodePool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(qBound(2, QThread::idealThreadCount() / 2, 4));
        return p;
    }();
    return *pool;
}

// Decodes of one key in flight; later requests await the same future.
QHash<QString, QFuture<QImage>>& pending()
{
    static QHash<QString, QFuture<QImage>> map;
    return map;
}

QString cacheKey(const QString& path, QSize size, ThumbnailLoader::Fit fit)
{
    const QFileInfo info(path);
    // The file's time and size are part of the key: a file replaced under the same path
    // is decoded anew.
    return QStringLiteral("cv-thumb:%1|%2x%3|%4|%5|%6")
        .arg(info.absoluteFilePath())
        .arg(size.width())
        .arg(fit == ThumbnailLoader::Fit::CropToFill ? size.height() : 0)
        .arg(int(fit))
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(info.size());
}

}  // namespace

QImage ThumbnailLoader::decode(const QString& path, QSize size, Fit fit)
{
    if (size.width() <= 0 || (fit == Fit::CropToFill && size.height() <= 0)) {
        return {};
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize source = reader.size();
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    QSize shown = turned ? source.transposed() : source;
    double factor = 1.0;
    if (shown.isValid() && !shown.isEmpty()) {
        factor = fit == Fit::CropToFill
                     ? std::max(double(size.width()) / shown.width(), double(size.height()) / shown.height())
                     : double(size.width()) / shown.width();
        // Decoders that can (JPEG) skip the full picture when it only gets smaller.
        if (factor < 1.0) {
            reader.setScaledSize(QSize(std::max(1, int(std::ceil(source.width() * factor))),
                                       std::max(1, int(std::ceil(source.height() * factor)))));
        }
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    QSize target;
    if (fit == Fit::CropToFill) {
        const double f = std::max(double(size.width()) / image.width(), double(size.height()) / image.height());
        target = QSize(std::max(size.width(), int(std::ceil(image.width() * f))),
                       std::max(size.height(), int(std::ceil(image.height() * f))));
    } else {
        const double f = double(size.width()) / image.width();
        target = QSize(size.width(), std::max(1, int(std::lround(image.height() * f))));
    }
    if (image.size() != target) {
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (fit == Fit::CropToFill && image.size() != size) {
        image = image.copy((image.width() - size.width()) / 2, (image.height() - size.height()) / 2, size.width(),
                           size.height());
    }
    // The pixmap's own formats, so that making the pixmap on the UI thread neither scans
    // the pixels for transparency nor converts them.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

std::optional<QPixmap> ThumbnailLoader::cached(const QString& path, QSize size, Fit fit)
{
    QPixmap pixmap;
    if (QPixmapCache::find(cacheKey(path, size, fit), &pixmap)) {
        return pixmap;
    }
    return std::nullopt;
}

QCoro::Task<QPixmap> ThumbnailLoader::load(QString path, QSize size, Fit fit)
{
    static const bool limitRaised = [] {
        // Room for a few screens of tiles; the default (10 MB) holds less than one grid.
        QPixmapCache::setCacheLimit(std::max(QPixmapCache::cacheLimit(), 96 * 1024));
        return true;
    }();
    Q_UNUSED(limitRaised);
    const QString key = cacheKey(path, size, fit);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) {
        co_return pixmap;
    }
    QFuture<QImage> future = pending().value(key);
    if (!future.isValid()) {
        auto work = [path, size, fit] { return decode(path, size, fit); };
        future = QtConcurrent::run(&decodePool(), std::move(work));
        pending().insert(key, future);
    }
    QImage image = co_await future;
    // The first awaiter to resume makes the pixmap; the others find it in the cache.
    if (QPixmapCache::find(key, &pixmap)) {
        co_return pixmap;
    }
    pending().remove(key);
    if (image.isNull()) {
        co_return QPixmap();
    }
    pixmap = QPixmap::fromImage(std::move(image), Qt::NoOpaqueDetection);
    QPixmapCache::insert(key, pixmap);
    co_return pixmap;
}
