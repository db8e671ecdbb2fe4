#include "theme/shadow_painter.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <cmath>
#include <vector>

namespace {

// One box blur of `radius` of an 8-bit plane, along its rows, then along its columns: each
// value becomes the mean of its window, the edge values repeated beyond it. The columns
// run with one sum per column, row by row, so memory is read in order.
void boxBlur(uchar* bits, uchar* scratch, int w, int h, qsizetype stride, int radius)
{
    const int window = 2 * radius + 1;
    for (int y = 0; y < h; ++y) {
        const uchar* in = bits + y * stride;
        uchar* out = scratch + y * stride;
        int sum = 0;
        for (int x = -radius; x <= radius; ++x)
            sum += in[qBound(0, x, w - 1)];
        for (int x = 0; x < w; ++x) {
            out[x] = uchar(sum / window);
            sum += in[qMin(x + radius + 1, w - 1)] - in[qMax(x - radius, 0)];
        }
    }
    std::vector<int> sums(size_t(w), 0);
    for (int y = -radius; y <= radius; ++y) {
        const uchar* in = scratch + qBound(0, y, h - 1) * stride;
        for (int x = 0; x < w; ++x)
            sums[size_t(x)] += in[x];
    }
    for (int y = 0; y < h; ++y) {
        uchar* out = bits + y * stride;
        const uchar* entering = scratch + qMin(y + radius + 1, h - 1) * stride;
        const uchar* leaving = scratch + qMax(y - radius, 0) * stride;
        for (int x = 0; x < w; ++x) {
            int& sum = sums[size_t(x)];
            out[x] = uchar(sum / window);
            sum += entering[x] - leaving[x];
        }
    }
}

// Three box blurs of the alpha channel approximate a Gaussian of `sigma`.
void blurAlpha(QImage& img, qreal sigma)
{
    const int radius = qMax(1, int(std::lround(sigma * 0.9)));
    std::vector<uchar> scratch(size_t(img.bytesPerLine()) * size_t(img.height()));
    for (int pass = 0; pass < 3; ++pass)
        boxBlur(img.bits(), scratch.data(), img.width(), img.height(), img.bytesPerLine(), radius);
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

// The shadow of a box of any size from the shadow of a small box of the same corners: the
// corners are copied and the one middle row and column stretched, so each new card size
// costs no blur. Beyond the corners' curve and the blur's reach a shadow is the same along
// an edge. False when the box is too small for it.
bool paintStretched(QPainter& painter, const QRectF& box, qreal radius, const CorvantaTheme::Shadow& s, int pad)
{
    const int corner = 2 * pad + qCeil(radius);
    const QRect target =
        QRectF(box.topLeft() + s.offset - QPointF(pad, pad), box.size() + QSizeF(2 * pad, 2 * pad)).toRect();
    if (target.width() < 2 * corner + 1 || target.height() < 2 * corner + 1) {
        return false;
    }
    const int inner = 2 * qCeil(radius) + 2 * pad + 1;
    const QPixmap pm = shadowPixmap(QSizeF(inner, inner), radius, s, pad);
    const int full = pm.width();
    const int middleW = target.width() - 2 * corner;
    const int middleH = target.height() - 2 * corner;
    const int xs[3] = {0, corner, corner + 1};
    const int ws[3] = {corner, 1, full - corner - 1};
    const int xt[3] = {target.left(), target.left() + corner, target.left() + corner + middleW};
    const int wt[3] = {corner, middleW, corner};
    const int yt[3] = {target.top(), target.top() + corner, target.top() + corner + middleH};
    const int ht[3] = {corner, middleH, corner};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            painter.drawPixmap(QRect(xt[column], yt[row], wt[column], ht[row]), pm,
                               QRect(xs[column], xs[row], ws[column], ws[row]));
        }
    }
    return true;
}

}  // namespace

void ShadowPainter::paint(QPainter& painter, const QRectF& box, qreal radius,
                          const QList<CorvantaTheme::Shadow>& shadows)
{
    for (const auto& s : shadows) {
        const int pad = qCeil(s.blurRadius * 1.5) + 2;
        if (paintStretched(painter, box, radius, s, pad)) {
            continue;
        }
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
