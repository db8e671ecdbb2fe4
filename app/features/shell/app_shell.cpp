#include "features/shell/app_shell.h"

#include "app/app_router.h"
#include "core/provider_container.h"
#include "features/billing/billing_dialog.h"
#include "features/settings/about_dialog.h"
#include "features/settings/settings_dialog.h"
#include "features/shell/rail_tile.h"
#include "services/auth_user_notifier.h"
#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "theme/shadow_painter.h"
#include "widgets/card_frame.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>

namespace {

constexpr int kRailWidth = 96;

// The rail's panel: nearly white, a hairline on its left edge and a soft shadow to the left.
class RailPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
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
    line->setProperty("cvRole", QStringLiteral("divider"));
    line->setFixedSize(56, 1);
    return line;
}

}  // namespace

const QList<AppShell::Item>& AppShell::primaryItems()
{
    static const QList<Item> items{
        {mi::apps, QStringLiteral("全部"), QStringLiteral("/")},
        {mi::movie_creation, QStringLiteral("UGC视频"), QStringLiteral("/ugc")},
        {mi::checkroom, QStringLiteral("模特试衣"), QStringLiteral("/tryon")},
        {mi::image_search, QStringLiteral("AI识图"), QStringLiteral("/recognize")},
        {mi::image, QStringLiteral("图生图"), QStringLiteral("/img2img")},
        {mi::brush, QStringLiteral("文生图"), QStringLiteral("/txt2img")},
        {mi::videocam, QStringLiteral("图生视频"), QStringLiteral("/img2video")},
        {mi::auto_awesome, QStringLiteral("Seedance"), QStringLiteral("/img2video-seedance")},
        {mi::record_voice_over, QStringLiteral("对口型"), QStringLiteral("/lipsync")},
        {mi::merge, QStringLiteral("视频合并"), QStringLiteral("/merge")},
    };
    return items;
}

AppShell::AppShell(AppRouter& router, QWidget* parent) : QWidget(parent), m_router(router)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_pageHolder = new QVBoxLayout;
    m_pageHolder->setContentsMargins(0, 0, 0, 0);
    row->addLayout(m_pageHolder, 1);

    auto* rail = new RailPanel(this);
    rail->setFixedWidth(kRailWidth + 12);
    auto* railColumn = new QVBoxLayout(rail);
    railColumn->setContentsMargins(12, 14, 0, 10);
    railColumn->setSpacing(0);

    // The logo in a white tile with a small shadow.
    auto* logoTile = new CardFrame(CardFrame::Style{Qt::white, Qt::transparent, 0, 12, CorvantaTheme::shadowSm()}, rail);
    logoTile->setPadding(QMargins(4, 4, 4, 4));
    auto* logoLayout = new QVBoxLayout(logoTile);
    logoLayout->setContentsMargins(0, 0, 0, 0);
    auto* logo = new QLabel(logoTile);
    logo->setPixmap(QPixmap(QStringLiteral(":/assets/brand/icon-64.png"))
                        .scaled(42, 42, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setFixedSize(42, 42);
    logoLayout->addWidget(logo);
    const QMargins logoShadow = logoTile->shadowMargins();
    railColumn->addSpacing(-logoShadow.top());
    railColumn->addWidget(logoTile, 0, Qt::AlignHCenter);
    railColumn->addSpacing(-logoShadow.bottom() + 4);
    auto* name = new QLabel(QStringLiteral("Corvanta"), rail);
    name->setFont(CorvantaTheme::font(11, 800));
    name->setStyleSheet(QStringLiteral("color:%1;").arg(CorvantaTheme::css(CorvantaTheme::onPrimaryContainer())));
    name->setAlignment(Qt::AlignHCenter);
    railColumn->addWidget(name);
    railColumn->addSpacing(8);

    auto* scroll = new QScrollArea(rail);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* list = new QWidget;
    auto* items = new QVBoxLayout(list);
    items->setContentsMargins(4, 0, 4, 0);
    items->setSpacing(2);
    for (const Item& item : primaryItems()) {
        auto* tile = new RailTile(item.icon, item.label, list);
        connect(tile, &RailTile::clicked, this, [this, route = item.route] { goPrimary(route); });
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
    auto* recharge = new RailTile(mi::account_balance_wallet, QStringLiteral("充值"), list);
    connect(recharge, &RailTile::clicked, this, [this] { showBillingDialog(this); });
    items->addWidget(recharge);
    items->addSpacing(6);
    items->addWidget(divider(list), 0, Qt::AlignHCenter);
    items->addSpacing(6);
    auto* settings = new RailTile(mi::settings, QStringLiteral("设置"), list);
    connect(settings, &RailTile::clicked, this, [this] { showSettingsDialog(this); });
    items->addWidget(settings);
    auto* about = new RailTile(mi::info, QStringLiteral("关于"), list);
    connect(about, &RailTile::clicked, this, [this] { showAboutDialogCv(this); });
    items->addWidget(about);
    items->addStretch(1);
    m_all = m_primary;
    m_all << m_history << m_library << recharge << settings << about;
    scroll->setWidget(list);
    railColumn->addWidget(scroll, 1);

    m_logout = new QToolButton(rail);
    m_logout->setProperty("cvRole", QStringLiteral("icon"));
    m_logout->setIcon(MaterialIcons::icon(mi::logout, CorvantaTheme::muted(), 22));
    m_logout->setIconSize(QSize(22, 22));
    m_logout->setToolTip(QStringLiteral("退出登录"));
    m_logout->setAccessibleName(QStringLiteral("退出登录"));
    m_logout->setCursor(Qt::PointingHandCursor);
    connect(m_logout, &QToolButton::clicked, this, [this] { logout(); });
    railColumn->addSpacing(6);
    railColumn->addWidget(m_logout, 0, Qt::AlignHCenter);
    row->addWidget(rail);

    connect(&m_router, &AppRouter::locationChanged, this, &AppShell::refresh);
    refresh();
}

void AppShell::setPage(QWidget* page, const QString& key)
{
    if (m_page) {
        m_page->hide();
        m_pageHolder->removeWidget(m_page);
        // Deleted later: the press that led here may still be running in the old page.
        m_page->deleteLater();
    }
    m_page = page;
    m_pageKey = key;
    m_pageHolder->addWidget(page);
    page->show();
}

std::optional<int> AppShell::primaryIndex(const QString& path)
{
    if (path.isEmpty() || path == QLatin1String("/")) {
        return 0;
    }
    static const QList<std::pair<const char*, int>> starts{
        {"/ugc", 1},    {"/tryon", 2},   {"/recognize", 3}, {"/img2img", 4},
        {"/txt2img", 5}, {"/img2video-seedance", 7}, {"/img2video", 6}, {"/lipsync", 8}, {"/merge", 9},
    };
    for (const auto& [start, index] : starts) {
        if (path.startsWith(QLatin1String(start))) {
            return index;
        }
    }
    return std::nullopt;
}

RailTile* AppShell::tile(const QString& label) const
{
    for (RailTile* t : m_all) {
        if (t->text() == label) {
            return t;
        }
    }
    return nullptr;
}

void AppShell::refresh()
{
    const QString path = m_router.path();
    const std::optional<int> index = primaryIndex(path);
    for (int i = 0; i < m_primary.size(); ++i) {
        m_primary[i]->setSelected(index == i);
    }
    m_history->setSelected(path.startsWith(QLatin1String("/history")));
    m_library->setSelected(path.startsWith(QLatin1String("/library")));
}

void AppShell::goPrimary(const QString& route)
{
    if (m_router.path() != route) {
        m_router.go(route);
    }
}

void AppShell::goSecondary(const QString& route)
{
    if (!m_router.path().startsWith(route)) {
        m_router.go(route);
    }
}

QCoro::Task<> AppShell::logout()
{
    ProviderContainer* container = ProviderContainer::of(this);
    if (!container) {
        co_return;
    }
    // The router leaves the workbench by itself once the state is none.
    co_await container->read(authUserProvider).logout();
}

void AppShell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, QColor(0xF7, 0xFA, 0xF9));
    g.setColorAt(0.5, QColor(0xF1, 0xF5, 0xF4));
    g.setColorAt(1, QColor(0xEE, 0xF4, 0xF6));
    p.fillRect(rect(), g);
}
