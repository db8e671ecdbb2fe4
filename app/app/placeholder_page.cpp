#include "app/placeholder_page.h"

#include "widgets/module_page_header.h"

#include <QBoxLayout>
#include <QLabel>

PlaceholderPage::PlaceholderPage(const QString& title, const QString& subtitle,
                                 const std::optional<QString>& draftId, QWidget* parent)
    : QWidget(parent), m_draftId(draftId)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(16);
    column->addWidget(new ModulePageHeader(title, subtitle));
    auto* note = new QLabel(QStringLiteral("此模块即将上线。"), this);
    note->setProperty("cvText", QStringLiteral("muted"));
    column->addWidget(note);
    column->addStretch(1);
}
