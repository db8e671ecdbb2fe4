#include "widgets/thumbnail_view.h"

#include <QPainter>

ThumbnailView::ThumbnailView(QSize size, ThumbnailLoader::Fit fit, QWidget* parent)
    : QWidget(parent), m_size(size), m_fit(fit)
{
    setFixedSize(size);
}

void ThumbnailView::setPath(const QString& path) { m_path = path; }
void ThumbnailView::setCornerRadius(qreal radius) { m_radius = radius; }
void ThumbnailView::setBackground(const QColor& color) { m_background = color; }
QSize ThumbnailView::sizeHint() const { return m_size; }
void ThumbnailView::paintEvent(QPaintEvent*) {}
void ThumbnailView::showEvent(QShowEvent*) {}
QCoro::Task<> ThumbnailView::startLoad() { co_return; }
