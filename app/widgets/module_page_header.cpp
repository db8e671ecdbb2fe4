/*
 * Builds a page's top row from left to right: the back button, a column with the title line above
 * the subtitle, and the action if one is given. The title and subtitle labels hold the texts
 * themselves, so the getters read them back from there. A click on the back button ends in
 * goBack(), which navigates through the screen context.
 */
#include "widgets/module_page_header.h"

#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "widgets/icon_button.h"
#include "widgets/paragraph_label.h"

#include <QBoxLayout>
#include <QLabel>
#include <QToolButton>

ModulePageHeader::ModulePageHeader(const ScreenContext& context, const QString& title, const QString& subtitle,
                                   QWidget* titleTrailing, QWidget* action, QWidget* parent)
    : QWidget(parent), m_context(context)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_back = new IconButton(mi::arrow_back, QStringLiteral("返回全部模块"), CorvantaTheme::muted(), 22, this);
    connect(m_back, &QToolButton::clicked, this, &ModulePageHeader::goBack);
    row->addWidget(m_back, 0, Qt::AlignTop);
    row->addSpacing(4);

    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(12);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("cvPageTitle"));
    m_title->setFont(CorvantaTheme::font(24, 900, -0.6));
    m_title->setMinimumWidth(40);  // may shrink when the row is narrow
    titleLine->addWidget(m_title, 0);
    if (titleTrailing) {
        // The header becomes the parent of a view passed in, and so deletes it with itself; null
        // means that there is none.
        titleTrailing->setParent(this);
        titleLine->addWidget(titleTrailing, 0, Qt::AlignVCenter);
    }
    // The stretch takes the spare width, which keeps the trailing view next to the title.
    titleLine->addStretch(1);
    column->addLayout(titleLine);
    m_subtitle = new ParagraphLabel(subtitle, this, kSubtitleLineHeight);
    m_subtitle->setObjectName(QStringLiteral("cvPageSubtitle"));
    m_subtitle->setFont(CorvantaTheme::font(13));
    CorvantaTheme::setTextRole(m_subtitle, CorvantaTheme::TextRole::Muted);
    m_subtitle->setVisible(!subtitle.isEmpty());
    if (!subtitle.isEmpty()) {
        column->addSpacing(4);
    }
    column->addWidget(m_subtitle);
    row->addLayout(column, 1);

    if (action) {
        row->addSpacing(12);
        action->setParent(this);
        row->addWidget(action, 0, Qt::AlignTop);
    }
}

QString ModulePageHeader::title() const { return m_title->text(); }
QString ModulePageHeader::subtitle() const { return m_subtitle->text(); }

void ModulePageHeader::setSubtitle(const QString& subtitle)
{
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

// Goes to the root path and not to the previous page. An empty path, or "/" itself, is left alone,
// so pressing on the root does not navigate again.
void ModulePageHeader::goBack()
{
    const QString path = m_context.path();
    if (!path.isEmpty() && path != QLatin1String("/")) {
        m_context.go(QStringLiteral("/"));
    }
}
