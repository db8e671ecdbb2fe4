/*
 * Chooses one picture for a history card, decodes it in a coroutine and paints it with its
 * overlays. show() settles the state and either takes a cached pixmap at once or starts load(),
 * whose result arrives later. m_generation ties the two together: it goes up whenever show()
 * replaces the picture, so a late decode of an earlier path is dropped. Painting reads the stored
 * members and falls back to the sign while the pixmap is null.
 */
#include "features/history/history_thumb.h"

#include "services/media_cache.h"
#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "widgets/thumbnail_loader.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {
constexpr int kWidth = 64;
constexpr int kHeight = 84;
constexpr int kDecodeWidth = 192;
constexpr qreal kRadius = 12;

// Multiplies before dividing to keep the integer ratio: 192 * 84 / 64 = 252, the same proportions
// as the widget.
QSize decodeSize() { return {kDecodeWidth, kDecodeWidth * kHeight / kWidth}; }
}  // namespace

HistoryThumb::HistoryThumb(QWidget* parent) : QWidget(parent) { setFixedSize(kWidth, kHeight); }

void HistoryThumb::show(const QStringList& candidates, bool showsPlay, char32_t sign, bool pinned)
{
    QString path;
    for (const QString& candidate : candidates) {
        if (MediaCache::isLocalFile(candidate)) {
            path = candidate;
            break;
        }
    }
    // A path whose pixmap is still null, because its decode is running or gave nothing, counts as
    // changed, so showing it again starts over. Two empty paths count as the same.
    const bool samePicture = path == m_path && (!m_picture.isNull() || path.isEmpty());
    m_showsPlay = showsPlay;
    m_sign = sign;
    m_pinned = pinned;
    if (!samePicture) {
        m_path = path;
        m_picture = QPixmap();
        ++m_generation;
        if (!path.isEmpty()) {
            if (auto cached = ThumbnailLoader::cached(path, decodeSize(), ThumbnailLoader::Fit::CropToFill)) {
                m_picture = *cached;
            } else {
                QCoro::connect(load(path, m_generation), this, [] {});
            }
        }
    }
    update();
}

QCoro::Task<> HistoryThumb::load(QString path, quint64 generation)
{
    QPointer<HistoryThumb> self(this);
    const QPixmap picture = co_await ThumbnailLoader::load(path, decodeSize(), ThumbnailLoader::Fit::CropToFill);
    // The widget may be gone after the wait, so self is tested before m_generation is read.
    if (!self || generation != m_generation) {
        co_return;
    }
    m_picture = picture;
    update();
    Q_EMIT pictureChanged();
}

void HistoryThumb::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(rect());
    QPainterPath clip;
    clip.addRoundedRect(frame, kRadius, kRadius);
    p.save();
    p.setClipPath(clip);
    if (!m_picture.isNull()) {
        p.drawPixmap(frame, m_picture, QRectF(m_picture.rect()));
        if (m_showsPlay) {
            p.fillRect(frame, QColor(0, 0, 0, 90));
            p.drawPixmap(QRectF(frame.center().x() - 14, frame.center().y() - 14, 28, 28),
                         MaterialIcons::pixmap(mi::play_arrow, Qt::white, 28), QRectF());
        }
    } else {
        p.fillRect(frame, CorvantaTheme::withOpacity(CorvantaTheme::primary(), 0.10));
        p.drawPixmap(QRectF(frame.center().x() - 14, frame.center().y() - 14, 28, 28),
                     MaterialIcons::pixmap(m_sign, CorvantaTheme::primary(), 28), QRectF());
    }
    p.restore();
    // Drawn after restore(), outside the rounded clip. With a frame 64 wide the badge spans x 42
    // to 60.
    if (m_pinned) {
        const QRectF badge(frame.right() - 22, 4, 18, 18);
        p.setPen(Qt::NoPen);
        p.setBrush(CorvantaTheme::primary());
        p.drawEllipse(badge);
        p.drawPixmap(badge.adjusted(3, 3, -3, -3), MaterialIcons::pixmap(mi::push_pin, Qt::white, 12), QRectF());
    }
}
