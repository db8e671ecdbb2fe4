/*
 * Frames the workbench: the current page on the left and a rail of tiles on the right. A tile
 * either asks m_context to go to a route or starts a dialog, and it doesn't mark itself as
 * selected. Selection comes from showLocation, which maps a path to a tile, and setPage swaps the
 * page. The order of m_primary is shared knowledge: the constructor fills it and primaryIndex
 * computes positions in it.
 */
#include "features/shell/app_shell.h"

#include "features/billing/billing_dialog.h"
#include "features/settings/about_dialog.h"
#include "features/settings/settings_dialog.h"
#include "features/shell/rail_tile.h"
#include "models/task_history.h"
#include "services/auth_user_notifier.h"
#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "theme/shadow_painter.h"
#include "widgets/card_frame.h"
#include "widgets/icon_button.h"
#include "widgets/page_swap.h"
#include "widgets/task_starter.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

namespace {

constexpr int kRailWidth = 96;

// The rail's panel: nearly white, a hairline on its left edge and a soft shadow to the left.
class RailPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The shadow fills the first 12 pixels and the panel the rest. The hairline lies on the
    // panel's first pixel column, so it must be painted after it. The panel's alpha is int(255 *
    // 0.92) = 234, which lets a little of the shell's background through.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient shade(0, 0, 12, 0);
        shade.setColorAt(0, Qt::transparent);
        shade.setColorAt(1, CorvantaTheme::withOpacity(CorvantaTheme::onSurface(), 0.04));
        p.fillRect(QRect(0, 0, 12, height()), shade);
        p.fillRect(QRect(12, 0, width() - 12, height()), QColor(255, 255, 255, int(255 * 0.92)));
        p.fillRect(QRect(12, 0, 1, height()), CorvantaTheme::hairline());
    }
};

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    CorvantaTheme::setRole(line, CorvantaTheme::Role::Divider);
    line->setFixedSize(56, 1);
    return line;
}

}  // namespace

AppShell::AppShell(const ScreenContext& context, QWidget* parent) : QWidget(parent), m_context(context)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_pageHolder = new QVBoxLayout;
    m_pageHolder->setContentsMargins(0, 0, 0, 0);
    row->addLayout(m_pageHolder, 1);

    auto* rail = new RailPanel(this);
    // 96 for the panel and 12 for the shadow strip make 108; the left margin of 12 below keeps the
    // contents off the strip.
    rail->setFixedWidth(kRailWidth + 12);
    auto* railColumn = new QVBoxLayout(rail);
    railColumn->setContentsMargins(12, 14, 0, 10);
    railColumn->setSpacing(0);

    // The logo in a white tile with a small shadow.
    auto* logoTile =
        new CardFrame(CardFrame::Style{Qt::white, Qt::transparent, 0, 12, CorvantaTheme::shadowSm()}, rail);
    logoTile->setPadding(QMargins(4, 4, 4, 4));
    auto* logoLayout = new QVBoxLayout(logoTile);
    logoLayout->setContentsMargins(0, 0, 0, 0);
    auto* logo = new QLabel(logoTile);
    logo->setPixmap(QPixmap(QStringLiteral(":/assets/brand/icon-64.png"))
                        .scaled(42, 42, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setFixedSize(42, 42);
    logoLayout->addWidget(logo);
    const QMargins logoShadow = logoTile->shadowMargins();
    // Negative spacing takes back the shadow room around the tile. With a bottom shadow of 10 the
    // spacing after it is -6, which leaves the name 4 below the visible tile.
    railColumn->addSpacing(-logoShadow.top());
    railColumn->addWidget(logoTile, 0, Qt::AlignHCenter);
    railColumn->addSpacing(-logoShadow.bottom() + 4);
    auto* name = new QLabel(QStringLiteral("Corvanta"), rail);
    name->setFont(CorvantaTheme::font(11, 800));
    CorvantaTheme::setTextRole(name, CorvantaTheme::TextRole::Accent);
    name->setAlignment(Qt::AlignHCenter);
    railColumn->addWidget(name);
    railColumn->addSpacing(8);

    auto* scroll = new QScrollArea(rail);
    // The rail is taller than a small window: its scroll bar stays in sight.
    scroll->setObjectName(QStringLiteral("cvRailScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* list = new QWidget;
    auto* items = new QVBoxLayout(list);
    items->setContentsMargins(4, 0, 4, 0);
    items->setSpacing(2);
    auto* all = new RailTile(mi::apps, QStringLiteral("全部"), list);
    connect(all, &RailTile::clicked, this, [this] { goPrimary(QStringLiteral("/")); });
    items->addWidget(all);
    // 全部 must come first and the modules must follow in the order of values(), because
    // primaryIndex counts on 0 for "/" and 1 + i for module i.
    m_primary << all;
    for (TaskModule module : TaskModuleX::values()) {
        auto* tile = new RailTile(TaskModuleX::icon(module), TaskModuleX::railLabel(module), list);
        connect(tile, &RailTile::clicked, this, [this, route = TaskModuleX::routePath(module)] { goPrimary(route); });
        items->addWidget(tile);
        m_primary << tile;
    }
    items->addSpacing(6);
    items->addWidget(divider(list), 0, Qt::AlignHCenter);
    items->addSpacing(6);
    m_history = new RailTile(mi::history, QStringLiteral("历史记录"), list);
    connect(m_history, &RailTile::clicked, this, [this] { goSecondary(QStringLiteral("/history")); });
    items->addWidget(m_history);
    m_library = new RailTile(mi::collections_bookmark, QStringLiteral("模版库"), list);
    connect(m_library, &RailTile::clicked, this, [this] { goSecondary(QStringLiteral("/library")); });
    items->addWidget(m_library);
    // The recharge, settings and about tiles open dialogs instead of going to a route, so
    // showLocation has no selected state for them.
    auto* recharge = new RailTile(mi::account_balance_wallet, QStringLiteral("充值"), list);
    connect(recharge, &RailTile::clicked, this, [this] { startTask(this, m_context, showBillingDialog(m_context)); });
    items->addWidget(recharge);
    items->addSpacing(6);
    items->addWidget(divider(list), 0, Qt::AlignHCenter);
    items->addSpacing(6);
    auto* settings = new RailTile(mi::settings, QStringLiteral("设置"), list);
    connect(settings, &RailTile::clicked, this, [this] { startTask(this, m_context, showSettingsDialog(m_context)); });
    items->addWidget(settings);
    auto* about = new RailTile(mi::info, QStringLiteral("关于"), list);
    connect(about, &RailTile::clicked, this, [this] { startTask(this, m_context, showAboutDialogCv(m_context)); });
    items->addWidget(about);
    items->addStretch(1);
    // m_all adds the other tiles for the lookup by label in tile(); the selection loop keeps to
    // m_primary, where the index has a meaning.
    m_all = m_primary;
    m_all << m_history << m_library << recharge << settings << about;
    scroll->setWidget(list);
    railColumn->addWidget(scroll, 1);

    m_logout = new IconButton(mi::logout, QStringLiteral("退出登录"), CorvantaTheme::muted(), 22, rail);
    connect(m_logout, &QToolButton::clicked, this, [this] { startTask(this, m_context, logout()); });
    railColumn->addSpacing(6);
    railColumn->addWidget(m_logout, 0, Qt::AlignHCenter);
    row->addWidget(rail);

    m_scroll = scroll;
    // Comes last because showLocation uses m_primary, m_history, m_library and m_scroll, which
    // have to be set by then.
    showLocation(m_context.path());
}

// build is passed on uncalled, so PageSwap::replace settles when the new page is made. m_pageKey
// already holds the new key during the swap.
void AppShell::setPage(const std::function<QWidget*()>& build, const QString& key)
{
    m_pageKey = key;
    PageSwap::replace(m_page, m_pageHolder, build);
}

void AppShell::closeEvent(QCloseEvent* event)
{
    // The workbench left (signed out): its page closes with it, before the next top page.
    if (m_page) {
        m_page->close();
    }
    QWidget::closeEvent(event);
}

// Gives the position in m_primary for a path. An empty path counts as "/" and gives 0; the third
// module in values() gives 1 + 2 = 3; a path that belongs to no module gives nullopt, which
// selects no primary tile.
std::optional<int> AppShell::primaryIndex(const QString& path)
{
    if (path.isEmpty() || path == QLatin1String("/")) {
        return 0;
    }
    if (const std::optional<TaskModule> module = TaskModuleX::ofPath(path)) {
        return 1 + int(TaskModuleX::values().indexOf(*module));
    }
    return std::nullopt;
}

// Compares the shown text exactly and returns the first match, or null when no tile has that
// label, so callers must test the result.
RailTile* AppShell::tile(const QString& label) const
{
    for (RailTile* t : m_all) {
        if (t->text() == label) {
            return t;
        }
    }
    return nullptr;
}

void AppShell::showLocation(const QString& path)
{
    const std::optional<int> index = primaryIndex(path);
    RailTile* selected = nullptr;
    for (int i = 0; i < m_primary.size(); ++i) {
        // An empty optional equals no number, so for a path outside the primary tiles this clears
        // them all.
        m_primary[i]->setSelected(index == i);
        if (index == i) {
            selected = m_primary[i];
        }
    }
    // The prefix test keeps the tile selected on deeper paths too, such as "/history/7".
    m_history->setSelected(path.startsWith(QLatin1String("/history")));
    m_library->setSelected(path.startsWith(QLatin1String("/library")));
    if (m_history->isSelected()) {
        selected = m_history;
    } else if (m_library->isSelected()) {
        selected = m_library;
    }
    // The timer has the tile as its context, so the call is dropped if the tile is destroyed
    // first. The scroll area is the tile's ancestor and therefore still exists when the call runs.
    if (selected) {
        // The selected tile stands in the middle of the rail when the rail scrolls; after
        // the layout, so the first location of a new shell is centred too.
        QTimer::singleShot(0, selected, [scroll = m_scroll, selected] {
            // The margin is half the height left over: a viewport of 500 and a tile of 60 give 220
            // above and below, which centres the tile. qMax keeps it at 0 when the viewport is
            // lower than the tile.
            const int margin = qMax(0, (scroll->viewport()->height() - selected->height()) / 2);
            scroll->ensureWidgetVisible(selected, 0, margin);
        });
    }
}

// Compares the whole path, so a tap goes nowhere only when exactly this route is open; from a
// deeper path it leads back to the route itself.
void AppShell::goPrimary(const QString& route)
{
    if (m_context.path() != route) {
        m_context.go(route);
    }
}

// Compares the start of the path, unlike goPrimary: with "/library/3" open, a tap on the library
// tile changes nothing.
void AppShell::goSecondary(const QString& route)
{
    if (!m_context.path().startsWith(route)) {
        m_context.go(route);
    }
}

QCoro::Task<> AppShell::logout()
{
    // The router leaves the workbench by itself once the state is none.
    co_await m_context.read(authUserProvider).logout();
}

// A diagonal gradient over the whole shell. Child widgets paint on top of it, so it shows where
// they are translucent, as the rail's panel is.
void AppShell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, QColor(0xF7, 0xFA, 0xF9));
    g.setColorAt(0.5, QColor(0xF1, 0xF5, 0xF4));
    g.setColorAt(1, QColor(0xEE, 0xF4, 0xF6));
    p.fillRect(rect(), g);
}
