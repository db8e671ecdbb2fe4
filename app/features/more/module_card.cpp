/*
 * Builds a fixed-size clickable card from an Item and turns a left-button release inside its box
 * into the tapped signal. The constructor lays everything out once from the item, which m_item
 * also keeps for item(). The card doesn't navigate: whoever connects to tapped decides what a tap
 * does.
 */
#include "features/more/module_card.h"

#include "theme/keyboard_access.h"
#include "theme/material_icons.h"
#include "widgets/elided_label.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace {
constexpr int kCardWidth = 240;
constexpr int kCardHeight = 128;
}  // namespace

ModuleCard::ModuleCard(const Item& item, QWidget* parent)
    : CardFrame(Style{CorvantaTheme::surface(), CorvantaTheme::withOpacity(CorvantaTheme::primary(), 0.18), 1, 18,
                      CorvantaTheme::shadowSm()},
                parent),
      m_item(item)
{
    setPadding(QMargins(16, 16, 16, 14));
    const QMargins shadow = shadowMargins();
    // The shadow margins are added outside the card's nominal size. With margins of 6 on each side
    // the widget is 252 by 140, while 240 by 128 remains for the box.
    setFixedSize(kCardWidth + shadow.left() + shadow.right(), kCardHeight + shadow.top() + shadow.bottom());
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(item.title);
    KeyboardAccess::markTappable(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    auto* tile = new QLabel(this);
    tile->setFixedSize(44, 44);
    tile->setAlignment(Qt::AlignCenter);
    tile->setFont(MaterialIcons::font(24));
    tile->setText(MaterialIcons::glyph(item.icon));
    tile->setObjectName(QStringLiteral("cvModuleTile"));
    top->addWidget(tile, 0, Qt::AlignTop);
    auto* title = new ElidedLabel(item.title, 2, this);
    title->setObjectName(QStringLiteral("cvCardTitle"));
    title->setFont(CorvantaTheme::font(16, 900));
    title->setColor(CorvantaTheme::onSurface());
    top->addWidget(title, 1, Qt::AlignVCenter);
    auto* arrow = new QLabel(this);
    arrow->setFont(MaterialIcons::font(18));
    arrow->setText(MaterialIcons::glyph(mi::arrow_forward));
    CorvantaTheme::setTextRole(arrow, CorvantaTheme::TextRole::Muted);
    top->addWidget(arrow, 0, Qt::AlignVCenter);
    column->addLayout(top);
    // The stretch takes the spare height, so the subtitle stays at the bottom whether the title
    // needs one line or two.
    column->addStretch(1);
    auto* subtitle = new ElidedLabel(item.subtitle, 2, this);
    subtitle->setObjectName(QStringLiteral("cvCardSubtitle"));
    subtitle->setFont(CorvantaTheme::font(12.5));
    subtitle->setColor(CorvantaTheme::muted());
    column->addWidget(subtitle);
}

void ModuleCard::mouseReleaseEvent(QMouseEvent* event)
{
    // The test uses the box and not the whole widget: a release over the shadow room, or after
    // dragging off the card, goes to the base class and emits nothing.
    if (event->button() == Qt::LeftButton && boxRect().contains(event->position().toPoint())) {
        Q_EMIT tapped();
        return;
    }
    CardFrame::mouseReleaseEvent(event);
}
