/*
 * Draws a dashed, rounded tile with an icon over a label, and runs a callback when it is clicked.
 * The enabled state picks the colors in two places: paintEvent() reads it for border and fill,
 * while changeEvent() renders the icon's pixmap anew, since a pixmap keeps the color it was made
 * with.
 */
#include "widgets/module_screen/add_tile.h"

#include "theme/keyboard_access.h"
#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

AddTile::AddTile(const QString& label, std::function<void()> onAdd, QWidget* parent)
    : AddTile(label, std::move(onAdd), mi::add_photo_alternate, QSize(110, 140), parent)
{
}

AddTile::AddTile(const QString& label, std::function<void()> onAdd, char32_t icon, QSize size, QWidget* parent)
    : QWidget(parent), m_onAdd(std::move(onAdd)), m_iconGlyph(icon)
{
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    KeyboardAccess::markTappable(this);
    setAccessibleName(label);
    auto* column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(6);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    column->addWidget(m_icon);
    m_label = new QLabel(label, this);
    m_label->setAlignment(Qt::AlignCenter);
    CorvantaTheme::setTextRole(m_label, CorvantaTheme::TextRole::Muted);
    column->addWidget(m_label);
    // A null event stands for the first rendering of the icon. It has to come after m_icon is
    // made, because changeEvent() writes to that label.
    changeEvent(nullptr);
}

void AddTile::setLabel(const QString& label)
{
    m_label->setText(label);
    setAccessibleName(label);
}

QString AddTile::label() const { return m_label->text(); }

void AddTile::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must land inside the tile, so dragging off it before letting go cancels the tap.
    // An empty callback is skipped.
    if (isEnabled() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onAdd) {
        m_onAdd();
    }
}

void AddTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(isEnabled() ? CorvantaTheme::primary() : CorvantaTheme::outline(), 1.5, Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(CorvantaTheme::withOpacity(CorvantaTheme::primaryContainer(), isEnabled() ? 0.35 : 0.15));
    // The inset leaves room for the pen: 110 x 140 gives a 108 x 138 outline, and the 1.5 wide
    // stroke reaches 0.75 beyond it, still inside the tile.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
}

void AddTile::changeEvent(QEvent* event)
{
    if (!event || event->type() == QEvent::EnabledChange) {
        const QColor color = isEnabled() ? CorvantaTheme::primary() : CorvantaTheme::outline();
        m_icon->setPixmap(MaterialIcons::pixmap(m_iconGlyph, color, 32));
        update();
    }
    if (event) {
        QWidget::changeEvent(event);
    }
}
