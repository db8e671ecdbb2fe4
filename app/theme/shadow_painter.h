#pragma once

#include "theme/corvanta_theme.h"

#include <QRectF>

class QPainter;

// Paints a list of soft shadows under a rounded box (what card widgets sit on).
class ShadowPainter {
public:
    // `boxIsOpaque`: the box is filled opaque over the shadows, so what it covers is not drawn.
    static void paint(QPainter& painter, const QRectF& box, qreal radius, const QList<CorvantaTheme::Shadow>& shadows,
                      bool boxIsOpaque = false);
    // How far the shadows reach beyond the box on each side.
    static QMargins extent(const QList<CorvantaTheme::Shadow>& shadows);
};
