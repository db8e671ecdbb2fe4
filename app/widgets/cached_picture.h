#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

#include <functional>

class QPainter;

// A widget's drawing kept in the pixmap cache by `key`: drawn once on a transparent pixmap of
// `size` at `ratio`, then reused by every widget that draws the same.
QPixmap cachedPicture(const QString& key, QSize size, qreal ratio, const std::function<void(QPainter&)>& paint);
// Draws a picture of cachedPicture at the painter's origin, one to one in device pixels. Drawn
// as a pixmap of its ratio, a fractional display scale sends it through a resampling of every
// pixel even where nothing is scaled.
void drawCachedPicture(QPainter& painter, const QPixmap& picture);
