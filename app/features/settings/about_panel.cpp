#include "features/settings/about_panel.h"

#include "core/app_config.h"
#include "features/settings/corvanta_web.h"
#include "features/settings/update_prompt.h"
#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "widgets/busy_button.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>

AboutPanel::AboutPanel(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* name = new QLabel(QStringLiteral("Corvanta"), this);
    name->setFont(CorvantaTheme::font(18, 900));
    column->addWidget(name);
    column->addWidget(new QLabel(QStringLiteral("版本 ") + AppConfig::version(), this));
    auto* tagline = new QLabel(QStringLiteral("AI 视觉工坊：UGC 视频、模特试衣、AI 识图。"), this);
    tagline->setProperty("cvText", QStringLiteral("muted"));
    tagline->setWordWrap(true);
    column->addWidget(tagline);
    column->addSpacing(8);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_checkButton = new BusyButton(QStringLiteral("检查更新"), MaterialIcons::icon(mi::system_update, Qt::white, 18),
                                   BusyButton::SpinnerPlace::Icon, 16, this);
    m_checkButton->setProperty("cvRole", QStringLiteral("filled"));
    m_checkButton->setIconSize(QSize(18, 18));
    connect(m_checkButton, &QPushButton::clicked, this, [this] { check(); });
    buttons->addWidget(m_checkButton);
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto* web = new QPushButton(MaterialIcons::icon(mi::language, CorvantaTheme::onPrimaryContainer(), 18),
                                AppConfig::webSite(), this);
    web->setProperty("cvRole", QStringLiteral("text"));
    web->setCursor(Qt::PointingHandCursor);
    connect(web, &QPushButton::clicked, this, [] { openCorvantaWeb(); });
    column->addWidget(web, 0, Qt::AlignLeft);
    refresh();
}

void AboutPanel::refresh()
{
    m_checkButton->setBusy(m_checking);
}

QCoro::Task<> AboutPanel::check()
{
    QPointer<AboutPanel> self(this);
    m_checking = true;
    refresh();
    try {
        co_await promptUpdateIfAvailable(this);
    } catch (...) {
        if (self) {
            m_checking = false;
            refresh();
        }
        throw;
    }
    if (self) {
        m_checking = false;
        refresh();
    }
}
