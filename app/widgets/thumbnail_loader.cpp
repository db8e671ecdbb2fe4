#include "widgets/thumbnail_loader.h"

#include <QImage>

QCoro::Task<QPixmap> ThumbnailLoader::load(QString, QSize, Fit) { co_return QPixmap(); }
std::optional<QPixmap> ThumbnailLoader::cached(const QString&, QSize, Fit) { return std::nullopt; }
QImage ThumbnailLoader::decode(const QString&, QSize, Fit) { return QImage(); }
