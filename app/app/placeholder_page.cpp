/*
 * Lays out a module header above a muted note and keeps the context's draft id, so draftId()
 * reports which draft the page was built for.
 */
#include "app/placeholder_page.h"

#include "theme/corvanta_theme.h"
#include "widgets/module_page_header.h"

#include <QBoxLayout>
#include <QLabel>

PlaceholderPage::PlaceholderPage(const ScreenContext& context, const QString& title, const QString& subtitle,
                                 QWidget* parent)
    : QWidget(parent), m_draftId(context.draftId)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(16);
    // Created without a parent; adding it to the layout makes this page its owner.
    column->addWidget(new ModulePageHeader(context, title, subtitle));
    auto* note = new QLabel(QStringLiteral("此模块即将上线。"), this);
    CorvantaTheme::setTextRole(note, CorvantaTheme::TextRole::Muted);
    column->addWidget(note);
    column->addStretch(1);
}
