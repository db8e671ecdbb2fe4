/*
 * Shows a heading, a hint and a scrolling flow with one card for each TaskModuleX value. The cards
 * are built once in the constructor; a tap passes the card's route to open, which asks m_context
 * to go there. All spacing is corrected for the shadow room that belongs to the card widgets.
 */
#include "features/more/more_screen.h"

#include "features/more/module_card.h"
#include "models/task_history.h"
#include "theme/material_icons.h"
#include "theme/shadow_painter.h"
#include "widgets/flow_layout.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>

MoreScreen::MoreScreen(const ScreenContext& context, QWidget* parent) : QWidget(parent), m_context(context)
{
    auto* column = new QVBoxLayout(this);
    // The cards' shadow room stands left of their boxes; the texts line up with the boxes.
    const QMargins shadow = ShadowPainter::extent(CorvantaTheme::shadowSm());
    // With a left shadow of 8 the column starts at 20, and both the card boxes and the indented
    // texts start at 28.
    column->setContentsMargins(28 - shadow.left(), 24, 4, 0);
    column->setSpacing(0);
    auto* heading = new QLabel(QStringLiteral("全部模块"), this);
    heading->setFont(CorvantaTheme::font(24, 900, -0.6));
    heading->setContentsMargins(shadow.left(), 0, 0, 0);
    column->addWidget(heading);
    column->addSpacing(4);
    auto* hint = new QLabel(QStringLiteral("选择一个能力开始创作。"), this);
    hint->setFont(CorvantaTheme::font(13));
    CorvantaTheme::setTextRole(hint, CorvantaTheme::TextRole::Muted);
    hint->setContentsMargins(shadow.left(), 0, 0, 0);
    column->addWidget(hint);
    column->addSpacing(8);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The spacing may turn negative: with shadows of 8 left and right it is 14 - 16 = -2, so
    // neighbouring widgets overlap by 2.
    auto* grid = new QWidget;
    // The spacing gives back the cards' shadow room so that the boxes stand 14 apart.
    auto* flow = new FlowLayout(grid, 14 - shadow.left() - shadow.right(), 14 - shadow.top() - shadow.bottom());
    flow->setContentsMargins(0, 0, 0, 12);
    for (TaskModule module : TaskModuleX::values()) {
        const ModuleCard::Item item{TaskModuleX::icon(module), TaskModuleX::title(module),
                                    TaskModuleX::subtitle(module), TaskModuleX::routePath(module)};
        auto* card = new ModuleCard(item, grid);
        // The route is captured by value because item ends with this pass of the loop.
        connect(card, &ModuleCard::tapped, this, [this, route = item.route] { open(route); });
        flow->addWidget(card);
    }
    // The grid was made without a parent; setWidget hands its ownership to the scroll area.
    scroll->setWidget(grid);
    column->addWidget(scroll, 1);
}

void MoreScreen::open(const QString& route)
{
    if (m_context.path() != route) {
        m_context.go(route);
    }
}
