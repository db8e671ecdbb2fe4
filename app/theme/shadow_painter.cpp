#include "theme/shadow_painter.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <cmath>
#include <vector>

namespace {

// Three box blurs of the alpha channel approximate a Gaussian of `sigma`.
void blurAlpha(QImage& img, qreal sigma)
{
    const int radius = qMax(1, int(std::lround(sigma * 0.9)));
    const int w = img.width();
    const int h = img.height();
    std::vector<int> line(size_t(qMax(w, h)));
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            uchar* row = img.scanLine(y);
            int sum = 0;
            for (int x = -radius; x <= radius; ++x)
                sum += row[qBound(0, x, w - 1)];
            for (int x = 0; x < w; ++x) {
                line[size_t(x)] = sum / (2 * radius + 1);
                sum += row[qMin(x + radius + 1, w - 1)] - row[qMax(x - radius, 0)];
            }
            for (int x = 0; x < w; ++x)
                row[x] = uchar(line[size_t(x)]);
        }
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int y = -radius; y <= radius; ++y)
                sum += img.scanLine(qBound(0, y, h - 1))[x];
            for (int y = 0; y < h; ++y) {
                line[size_t(y)] = sum / (2 * radius + 1);
                sum += img.scanLine(qMin(y + radius + 1, h - 1))[x] - img.scanLine(qMax(y - radius, 0))[x];
            }
            for (int y = 0; y < h; ++y)
                img.scanLine(y)[x] = uchar(line[size_t(y)]);
        }
    }
}

QPixmap shadowPixmap(QSizeF size, qreal radius, const CorvantaTheme::Shadow& s, int pad)
{
    const QString key = QStringLiteral("cvshadow-%1x%2-%3-%4-%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(radius)
                            .arg(s.blurRadius)
                            .arg(s.color.rgba());
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) {
        return cached;
    }
    const QSize full(qCeil(size.width()) + 2 * pad, qCeil(size.height()) + 2 * pad);
    QImage mask(full, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(pad, pad), size), radius, radius);
        p.fillPath(path, QColor(0, 0, 0, 255));
    }
    // Blur radius in the common design sense: sigma = radius * 0.577 + 0.5.
    blurAlpha(mask, s.blurRadius * 0.57735 + 0.5);
    QImage out(full, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.fillRect(out.rect(), s.color);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, mask);
    }
    cached = QPixmap::fromImage(out);
    QPixmapCache::insert(key, cached);
    return cached;
}

}  // namespace

void ShadowPainter::paint(QPainter& painter, const QRectF& box, qreal radius,
                          const QList<CorvantaTheme::Shadow>& shadows)
{
    for (const auto& s : shadows) {
        const int pad = qCeil(s.blurRadius * 1.5) + 2;
        const QPixmap pm = shadowPixmap(box.size(), radius, s, pad);
        painter.drawPixmap(box.topLeft() + s.offset - QPointF(pad, pad), pm);
    }
}

QMargins ShadowPainter::extent(const QList<CorvantaTheme::Shadow>& shadows)
{
    int l = 0, t = 0, r = 0, b = 0;
    for (const auto& s : shadows) {
        const int reach = qCeil(s.blurRadius);
        l = qMax(l, reach - int(s.offset.x()));
        r = qMax(r, reach + int(s.offset.x()));
        t = qMax(t, reach - int(s.offset.y()));
        b = qMax(b, reach + int(s.offset.y()));
    }
    return QMargins(qMax(0, l), qMax(0, t), qMax(0, r), qMax(0, b));
}
