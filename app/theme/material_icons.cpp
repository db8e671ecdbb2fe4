/*
 * Turns icon code points into fonts, strings, pixmaps and icons. A drawing request first looks in
 * Qt's global pixmap cache and paints only on a miss; painting asks for the font, which registers
 * the resources and the font file on first use. The family name found then is shared by later
 * calls.
 */
#include "theme/material_icons.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

namespace {
// Empty until the font has been loaded; ensureLoaded() uses that as its "not yet" mark.
QString g_family;
}

void MaterialIcons::ensureResources()
{
    // The static's initialiser runs on the first call only, so later calls cost just a check.
    static const bool registered = [] {
        Q_INIT_RESOURCE(corvanta_assets);
        Q_INIT_RESOURCE(corvanta_fonts);
        return true;
    }();
    Q_UNUSED(registered);
}

void MaterialIcons::ensureLoaded()
{
    if (!g_family.isEmpty()) {
        return;
    }
    ensureResources();
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    // A failed registration yields no families; the fixed name then still makes g_family
    // non-empty, so loading is not tried again for each glyph.
    g_family = families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
}

QFont MaterialIcons::font(int pixelSize)
{
    ensureLoaded();
    QFont f(g_family);
    f.setPixelSize(pixelSize);
    // Without this Qt may take a missing glyph from another font, and an unrelated shape could
    // appear in place of the icon.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

QString MaterialIcons::glyph(char32_t codePoint) { return QString::fromUcs4(&codePoint, 1); }

bool MaterialIcons::hasGlyph(char32_t codePoint) { return QFontMetrics(font(24)).inFontUcs4(uint(codePoint)); }

namespace {
// Glyphs are drawn again for every card of a grid; a drawn glyph is kept by its form.
template <typename Draw>
QPixmap cachedGlyph(const char* form, char32_t codePoint, const QColor& color, int pixelSize, qreal ratio, Draw draw)
{
    // Everything that changes the picture must be in the key, or two requests would share one
    // pixmap. Opaque white mi::add at 24 px and ratio 2 gives
    // "cv-glyph:filled|57669|4294967295|24|2".
    const QString key = QStringLiteral("cv-glyph:%1|%2|%3|%4|%5")
                            .arg(QLatin1String(form))
                            .arg(uint(codePoint))
                            .arg(color.rgba())
                            .arg(pixelSize)
                            .arg(ratio);
    QPixmap pm;
    if (!QPixmapCache::find(key, &pm)) {
        pm = draw();
        QPixmapCache::insert(key, pm);
    }
    return pm;
}
}  // namespace

QPixmap MaterialIcons::pixmap(char32_t codePoint, const QColor& color, int pixelSize, qreal devicePixelRatio)
{
    return cachedGlyph("filled", codePoint, color, pixelSize, devicePixelRatio,
                       [&] { return drawFilled(codePoint, color, pixelSize, devicePixelRatio); });
}

QPixmap MaterialIcons::drawFilled(char32_t codePoint, const QColor& color, int pixelSize, qreal devicePixelRatio)
{
    // The bitmap is sized in device pixels, rounded up so nothing is cut: 18 at ratio 1.25 is
    // 22.5, so 23. Once the ratio is set, the painter works in logical pixels.
    const int side = qCeil(pixelSize * devicePixelRatio);
    QPixmap pm(side, side);
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new QPixmap has undefined content, so it is cleared before painting.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(color);
    p.setFont(font(pixelSize));
    p.drawText(QRectF(0, 0, pixelSize, pixelSize), Qt::AlignCenter, glyph(codePoint));
    return pm;
}

QIcon MaterialIcons::icon(char32_t codePoint, const QColor& color, int pixelSize)
{
    QIcon icon;
    icon.addPixmap(pixmap(codePoint, color, pixelSize), QIcon::Normal);
    return icon;
}

QPixmap MaterialIcons::outlinedPixmap(char32_t codePoint, const QColor& color, int pixelSize, qreal devicePixelRatio)
{
    return cachedGlyph("outlined", codePoint, color, pixelSize, devicePixelRatio,
                       [&] { return drawOutlined(codePoint, color, pixelSize, devicePixelRatio); });
}

QPixmap MaterialIcons::drawOutlined(char32_t codePoint, const QColor& color, int pixelSize, qreal devicePixelRatio)
{
    const int side = qCeil(pixelSize * devicePixelRatio);
    QPixmap pm(side, side);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    const QFont f = font(pixelSize);
    const QFontMetricsF metrics(f);
    const QString text = glyph(codePoint);
    QPainterPath path;
    // addText() takes the left end of the baseline and does no centring, so the ascent is added to
    // the centred top edge.
    const qreal x = (pixelSize - metrics.horizontalAdvance(text)) / 2;
    const qreal y = (pixelSize - metrics.height()) / 2 + metrics.ascent();
    path.addText(QPointF(x, y), f, text);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The line grows with the icon but stays at least 1.2 wide: 28 px gives 2.0, while 14 px would
    // give 1.0 and gets 1.2.
    p.setPen(QPen(color, qMax(1.2, pixelSize / 14.0)));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    return pm;
}
