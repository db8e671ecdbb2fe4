#include "widgets/dialog_title_row.h"

#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "widgets/icon_button.h"

#include <QBoxLayout>
#include <QLabel>
#include <QToolButton>

DialogTitleRow::DialogTitleRow(const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("cvDialogTitle"));
    m_title->setFont(CorvantaTheme::font(17, 800, -0.2));
    m_title->setTextFormat(Qt::PlainText);
    row->addWidget(m_title, 1);
    m_close = new IconButton(mi::close, QStringLiteral("关闭"), CorvantaTheme::muted(), 22, this);
    row->addWidget(m_close, 0, Qt::AlignTop);
    connect(m_close, &QToolButton::clicked, this, &DialogTitleRow::closeRequested);
}

void DialogTitleRow::setTitle(const QString& title) { m_title->setText(title); }
