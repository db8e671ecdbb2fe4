/*
 * Decodes one image file in the background and paints it. setPath drops the old picture and starts
 * load, which stores the image, repaints and emits imageLoaded, unless the widget is gone or a
 * newer load has begun.
 */
#include "features/tryon/tryon_result_view.h"

#include "core/background.h"

#include <QImageReader>
#include <QPainter>
#include <QPointer>

TryonResultView::TryonResultView(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TryonResultView::setPath(const QString& path)
{
    if (path == m_path) {
        return;
    }
    m_path = path;
    m_image = QImage();
    update();
    if (!path.isEmpty()) {
        load(++m_generation);
    }
}

QCoro::Task<> TryonResultView::load(quint64 generation)
{
    QPointer<TryonResultView> self(this);
    // Copied here so that the background work never reads the widget's members.
    const QString path = m_path;
    // Named: GCC 12 destroys a closure temporary in a co_await operand twice.
    auto decode = [path] {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        return reader.read();
    };
    QImage image = co_await runInBackground(std::move(decode));
    // Gone, or a later path replaced this one meanwhile.
    if (!self || m_generation != generation) {
        co_return;
    }
    m_image = std::move(image);
    update();
    Q_EMIT imageLoaded();
}

void TryonResultView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull() || width() < 1 || height() < 1) {
        return;
    }
    // Whole, never enlarged.
    QSize shown = m_image.size();
    // An image of 2000x1000 in a 500x400 widget is drawn at 500x250; one of 300x200 keeps its
    // size.
    if (shown.width() > width() || shown.height() > height()) {
        shown.scale(size(), Qt::KeepAspectRatio);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), shown), m_image);
}
