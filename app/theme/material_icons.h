#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include "theme/material_glyphs.h"

class MaterialIcons {
public:
    // Registers the app's resources (images and the icon font file), once.
    static void ensureResources();
    // Registers the icon font from the resources (once), when the first glyph is drawn.
    static void ensureLoaded();
    static QFont font(int pixelSize);
    static QString glyph(char32_t codePoint);
    // The glyph drawn in `color`, for buttons.
    static QPixmap pixmap(char32_t codePoint, const QColor& color, int pixelSize, qreal devicePixelRatio = 2.0);
    static QIcon icon(char32_t codePoint, const QColor& color, int pixelSize);
    // The glyph's outline only (the font has filled glyphs; "outlined pin" and the like).
    static QPixmap outlinedPixmap(char32_t codePoint, const QColor& color, int pixelSize, qreal devicePixelRatio = 2.0);
    static bool hasGlyph(char32_t codePoint);

private:
    static QPixmap drawFilled(char32_t codePoint, const QColor& color, int pixelSize, qreal devicePixelRatio);
    static QPixmap drawOutlined(char32_t codePoint, const QColor& color, int pixelSize, qreal devicePixelRatio);
};
