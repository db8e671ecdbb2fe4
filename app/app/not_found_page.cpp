#include "app/not_found_page.h"

#include "app/app_router.h"
#include "theme/corvanta_theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

NotFoundPage::NotFoundPage(const QString& location, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cvPage"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    auto* title = new QLabel(QStringLiteral("页面不存在"), this);
    title->setFont(CorvantaTheme::font(24, 900, -0.6));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* where = new QLabel(location, this);
    where->setProperty("cvText", QStringLiteral("muted"));
    where->setAlignment(Qt::AlignCenter);
    column->addWidget(where);
    auto* home = new QPushButton(QStringLiteral("返回全部模块"), this);
    home->setProperty("cvRole", QStringLiteral("filled"));
    connect(home, &QPushButton::clicked, this, [this] {
        if (AppRouter* router = AppRouter::of(this)) {
            router->go(QStringLiteral("/"));
        }
    });
    column->addWidget(home, 0, Qt::AlignCenter);
    column->addStretch(1);
}
