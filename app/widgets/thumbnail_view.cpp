/*
 * Paints one image file inside a rounded panel, driven by a small state machine. A new path or
 * size goes through restart, which drops the old picture, raises the generation and ends in Empty,
 * Idle or, on a cache hit, Loaded. A paint in Idle starts the load, whose result is taken only if
 * the generation is unchanged and leads to Loaded or Broken. Sizes given to the loader are in
 * device pixels, those of the widget in logical ones.
 */
#include "widgets/thumbnail_view.h"

#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "widgets/cached_picture.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

ThumbnailView::ThumbnailView(QSize size, ThumbnailLoader::Fit fit, QWidget* parent)
    : QWidget(parent), m_size(size), m_fit(fit), m_background(CorvantaTheme::outlineVariant())
{
    applySize();
}

void ThumbnailView::applySize()
{
    if (m_fit == ThumbnailLoader::Fit::CropToFill) {
        setFixedSize(m_size);
    } else {
        setFixedWidth(m_size.width());
        // The true height is unknown before the decode, so this only reserves room. It is at least
        // 1 because a view without height gets no paint, and the paint is what starts the load.
        setMinimumHeight(std::max(1, m_size.height()));
    }
}

void ThumbnailView::setPictureSize(QSize size)
{
    if (size == m_size) {
        return;
    }
    m_size = size;
    applySize();
    restart();
}

void ThumbnailView::setPath(const QString& path)
{
    if (path == m_path && m_state != State::Empty) {
        return;
    }
    m_path = path;
    restart();
}

void ThumbnailView::restart()
{
    const QString path = m_path;
    // A load still running for the old path or size sees the changed number when it resumes and
    // discards its result.
    ++m_generation;
    m_picture = QPixmap();
    m_state = path.isEmpty() ? State::Empty : State::Idle;
    if (!path.isEmpty()) {
        const qreal ratio = devicePixelRatioF();
        // A hit reaches Loaded at once, without a load and without the finished signal.
        if (auto hit = ThumbnailLoader::cached(path, m_size * ratio, m_fit)) {
            m_picture = *hit;
            m_picture.setDevicePixelRatio(ratio);
            m_state = State::Loaded;
        }
    }
    update();
}

void ThumbnailView::setCornerRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void ThumbnailView::setBrokenIcon(bool shown)
{
    m_brokenIcon = shown;
    update();
}

void ThumbnailView::setBackground(const QColor& color)
{
    m_background = color;
    update();
}

void ThumbnailView::setDimmed(bool dimmed)
{
    m_dimmed = dimmed;
    update();
}

void ThumbnailView::loadNow()
{
    if (m_state == State::Idle) {
        // Set before the call: a picture already in the cache can complete the load before it
        // returns, and Loading would then overwrite Loaded.
        m_state = State::Loading;
        load(m_generation);
    }
}

QSize ThumbnailView::sizeHint() const
{
    if (m_fit == ThumbnailLoader::Fit::FitWidth && !m_picture.isNull()) {
        return m_picture.deviceIndependentSize().toSize();
    }
    return m_size;
}

QCoro::Task<> ThumbnailView::load(quint64 generation)
{
    QPointer<ThumbnailView> self(this);
    // Kept across the wait so that the picture is tagged with the ratio it was decoded for: 100
    // logical pixels at ratio 2 are decoded as 200 and shown as 100.
    const qreal ratio = devicePixelRatioF();
    QPixmap picture = co_await ThumbnailLoader::load(m_path, m_size * ratio, m_fit);
    // The view may be gone by now, so self is tested before the member is read.
    if (!self || generation != m_generation) {
        co_return;
    }
    if (picture.isNull()) {
        m_state = State::Broken;
    } else {
        picture.setDevicePixelRatio(ratio);
        m_picture = picture;
        m_state = State::Loaded;
        if (m_fit == ThumbnailLoader::Fit::FitWidth) {
            setFixedHeight(m_picture.deviceIndependentSize().toSize().height());
        }
    }
    update();
    Q_EMIT finished();
}

void ThumbnailView::paintEvent(QPaintEvent*)
{
    if (m_state == State::Idle) {
        // First paint: this view is on screen, so its picture is wanted now.
        loadNow();
    }
    QPainter painter(this);
    if (m_state == State::Loaded) {
        // A grid repaints its pictures on every scroll step: the rounded picture is made
        // once and kept in the pixmap cache (which bounds the memory of a long grid).
        const qreal ratio = devicePixelRatioF();
        // The key holds what the framed result depends on, so a change of picture, size, ratio or
        // style makes a new entry instead of finding an outdated one.
        const QString key = QStringLiteral("cv-framed:%1|%2x%3@%4|%5|%6|%7")
                                .arg(m_picture.cacheKey())
                                .arg(width())
                                .arg(height())
                                .arg(ratio)
                                .arg(m_radius)
                                .arg(m_background.rgba())
                                .arg(int(m_dimmed));
        painter.drawPixmap(0, 0, cachedPicture(key, size(), ratio, [this](QPainter& framing) { paintFrame(framing); }));
        return;
    }
    paintFrame(painter);
}

void ThumbnailView::paintFrame(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    if (m_state == State::Loaded && m_background.alpha() == 255) {
        // Into a transparent pixmap: the opaque rounded panel, then the picture drawn only
        // where the panel is (far cheaper than a clip path).
        painter.fillPath(frame, m_background);
        // SourceAtop keeps the alpha already in the target, so the corners stay transparent. A
        // half-transparent panel would make the picture half transparent too, hence the opaque
        // test above and the clip path for other colours.
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        drawPicture(painter);
        return;
    }
    painter.setClipPath(frame);
    painter.fillRect(rect(), m_background);
    if (m_state == State::Loaded) {
        drawPicture(painter);
    } else if (m_state == State::Broken && m_brokenIcon) {
        // A third of the shorter side, held between 16 and 40: a view of 90 by 60 gets 20, one of
        // 30 by 30 gets 16.
        const int glyph = std::clamp(std::min(width(), height()) / 3, 16, 40);
        painter.setFont(MaterialIcons::font(glyph));
        painter.setPen(CorvantaTheme::muted());
        painter.drawText(rect(), Qt::AlignCenter, MaterialIcons::glyph(mi::broken_image));
    }
}

void ThumbnailView::drawPicture(QPainter& painter) const
{
    const QSizeF shown = m_picture.deviceIndependentSize();
    // A picture larger than the view gets a negative offset and is cut equally on both sides.
    const QPointF at((width() - shown.width()) / 2.0, (height() - shown.height()) / 2.0);
    painter.drawPixmap(at, m_picture);
    if (m_dimmed) {
        painter.fillRect(rect(), QColor(0, 0, 0, 90));
    }
}
