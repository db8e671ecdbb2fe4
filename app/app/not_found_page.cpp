/*
 * Shows a centred title, the unmatched location and a button that goes back to "/" through the
 * context.
 */
#include "app/not_found_page.h"

#include "theme/corvanta_theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

NotFoundPage::NotFoundPage(const ScreenContext& context, const QString& location, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cvPage"));
    // A QWidget subclass paints a style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    // Together with the equal stretch at the end, this centres the content vertically.
    column->addStretch(1);
    auto* title = new QLabel(QStringLiteral("页面不存在"), this);
    title->setFont(CorvantaTheme::font(24, 900, -0.6));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* where = new QLabel(location, this);
    CorvantaTheme::setTextRole(where, CorvantaTheme::TextRole::Muted);
    where->setAlignment(Qt::AlignCenter);
    column->addWidget(where);
    auto* home = new QPushButton(QStringLiteral("返回全部模块"), this);
    CorvantaTheme::setRole(home, CorvantaTheme::Role::Filled);
    // Captured by value, because the constructor's reference may no longer be valid when the
    // button is clicked.
    connect(home, &QPushButton::clicked, this, [context] { context.go(QStringLiteral("/")); });
    column->addWidget(home, 0, Qt::AlignCenter);
    column->addStretch(1);
}
