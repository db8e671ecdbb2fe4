#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

#include <functional>

class QPainter;

// A widget's drawing kept in the pixmap cache by `key`: drawn once on a transparent pixmap of
// `size` at `ratio`, then reused by every widget that draws the same.
QPixmap cachedPicture(const QString& key, QSize size, qreal ratio, const std::function<void(QPainter&)>& paint);
