#include "theme/shadow_painter.h"

#include <qdrawutil.h>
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
    const quint32 window = quint32(2 * radius + 1);
    // The mean as a multiplication, which the first frame's shadows wait for less than for a
    // division per value; it is the exact floor of sum / window while sum * window < 2^32,
    // and a sum is at most 255 * window.
    const quint64 reciprocal = (quint64(1) << 32) / window + 1;
    const auto mean = [reciprocal](quint32 sum) { return uchar((sum * reciprocal) >> 32); };
    for (int y = 0; y < h; ++y) {
        const uchar* in = bits + y * stride;
        uchar* out = scratch + y * stride;
        quint32 sum = 0;
        for (int x = -radius; x <= radius; ++x)
            sum += in[qBound(0, x, w - 1)];
        for (int x = 0; x < w; ++x) {
            out[x] = mean(sum);
            sum += in[qMin(x + radius + 1, w - 1)];
            sum -= in[qMax(x - radius, 0)];
        }
    }
    std::vector<quint32> sums(size_t(w), 0);
    for (int y = -radius; y <= radius; ++y) {
        const uchar* in = scratch + qBound(0, y, h - 1) * stride;
        for (int x = 0; x < w; ++x)
            sums[size_t(x)] += in[x];
    }
    for (int y = 0; y < h; ++y) {
        uchar* out = bits + y * stride;
        const uchar* entering = scratch + qMin(y + radius + 1, h - 1) * stride;
        const uchar* leaving = scratch + qMax(y - radius, 0) * stride;
        quint32* column = sums.data();
        for (int x = 0; x < w; ++x) {
            out[x] = mean(column[x]);
            column[x] += entering[x];
            column[x] -= leaving[x];
        }
    }
}

int blurBoxRadius(qreal sigma) { return qMax(1, int(std::lround(sigma * 0.9))); }

// Blur radius in the common design sense: sigma = radius * 0.577 + 0.5.
qreal sigmaOf(const CorvantaTheme::Shadow& s) { return s.blurRadius * 0.57735 + 0.5; }

// Three box blurs of the alpha channel approximate a Gaussian of `sigma`.
void blurAlpha(QImage& img, qreal sigma)
{
    const int radius = blurBoxRadius(sigma);
    std::vector<uchar> scratch(size_t(img.bytesPerLine()) * size_t(img.height()));
    for (int pass = 0; pass < 3; ++pass)
        boxBlur(img.bits(), scratch.data(), img.width(), img.height(), img.bytesPerLine(), radius);
}

// The shadow of a box of `size`, `pad` wider on each side.
QPixmap shadowPixmap(QSize size, qreal radius, const CorvantaTheme::Shadow& s, int pad)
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
    const QSize full = size + QSize(2 * pad, 2 * pad);
    QImage mask(full, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(pad, pad), QSizeF(size)), radius, radius);
        p.fillPath(path, QColor(0, 0, 0, 255));
    }
    blurAlpha(mask, sigmaOf(s));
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

// Draws `pm` over `target` in nine pieces: the corners as they are, the edges and the
// middle stretched. The middle is left out when `withMiddle` is false.
void drawSliced(QPainter& painter, const QRect& target, const QPixmap& pm, const QMargins& slices, bool withMiddle)
{
    if (withMiddle) {
        qDrawBorderPixmap(&painter, target, slices, pm, pm.rect(), slices);
        return;
    }
    const int xs[] = {0, slices.left(), pm.width() - slices.right(), pm.width()};
    const int ys[] = {0, slices.top(), pm.height() - slices.bottom(), pm.height()};
    const int xt[] = {target.left(), target.left() + slices.left(), target.right() + 1 - slices.right(),
                      target.right() + 1};
    const int yt[] = {target.top(), target.top() + slices.top(), target.bottom() + 1 - slices.bottom(),
                      target.bottom() + 1};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            if (row == 1 && column == 1) {
                continue;
            }
            const QRect from(QPoint(xs[column], ys[row]), QPoint(xs[column + 1] - 1, ys[row + 1] - 1));
            const QRect to(QPoint(xt[column], yt[row]), QPoint(xt[column + 1] - 1, yt[row + 1] - 1));
            if (from.isValid() && to.isValid()) {
                painter.drawPixmap(to, pm, from);
            }
        }
    }
}

}  // namespace

void ShadowPainter::paint(QPainter& painter, const QRectF& box, qreal radius,
                          const QList<CorvantaTheme::Shadow>& shadows, bool boxIsOpaque)
{
    const QSize size(qCeil(box.width()), qCeil(box.height()));
    for (const auto& s : shadows) {
        const int pad = qCeil(s.blurRadius * 1.5) + 2;
        // Blurring a card-sized mask takes tens of milliseconds. Away from the corners the
        // shadow does not change along an edge, so it is blurred once for a box just wide
        // enough for the corners and the blur's reach, and its middle row and column are
        // stretched over the real box.
        const int reach = 3 * blurBoxRadius(sigmaOf(s));
        const int core = 2 * (qCeil(radius) + reach) + 1;
        const QSize small(qMin(size.width(), core), qMin(size.height(), core));
        const QPixmap pm = shadowPixmap(small, radius, s, pad);
        const int across = small.width() < size.width() ? (pm.width() - 1) / 2 : 0;
        const int down = small.height() < size.height() ? (pm.height() - 1) / 2 : 0;
        const QMargins slices(across, down, across, down);
        const QPointF origin = box.topLeft() + s.offset - QPointF(pad, pad);
        const QRect target(origin.toPoint(), size + QSize(2 * pad, 2 * pad));
        // The middle of a shadow lies well inside its box: an opaque box hides it.
        const QPoint shift = s.offset.toPoint();
        const bool hidden =
            boxIsOpaque && across > 0 && down > 0 && qAbs(shift.x()) <= across - pad && qAbs(shift.y()) <= down - pad;
        drawSliced(painter, target, pm, slices, !hidden);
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
