/*
 * Lays out the product name, version and tagline over an update button and a link to the web site.
 * The button's work runs through m_check, a BusyAction that starts promptUpdateIfAvailable, and
 * isChecking reads its state from there. The web link goes straight to openCorvantaWeb and takes
 * no part in that busy state.
 */
#include "features/settings/about_panel.h"

#include "core/app_config.h"
#include "features/settings/corvanta_web.h"
#include "features/settings/update_prompt.h"
#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "widgets/busy_action.h"
#include "widgets/busy_button.h"
#include "widgets/paragraph_label.h"
#include "widgets/task_starter.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>

AboutPanel::AboutPanel(const ScreenContext& context, QWidget* parent) : QWidget(parent), m_context(context)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* name = new QLabel(QStringLiteral("Corvanta"), this);
    name->setFont(CorvantaTheme::font(18, 900));
    column->addWidget(name);
    column->addWidget(new QLabel(QStringLiteral("版本 ") + AppConfig::version(), this));
    auto* tagline = new ParagraphLabel(QStringLiteral("AI 视觉工坊：UGC 视频、模特试衣、AI 识图。"), this);
    CorvantaTheme::setTextRole(tagline, CorvantaTheme::TextRole::Muted);
    column->addWidget(tagline);
    column->addSpacing(8);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_checkButton = new BusyButton(QStringLiteral("检查更新"), MaterialIcons::icon(mi::system_update, Qt::white, 18),
                                   BusyButton::SpinnerPlace::Icon, 16, this);
    CorvantaTheme::setRole(m_checkButton, CorvantaTheme::Role::Filled);
    m_checkButton->setIconSize(QSize(18, 18));
    // The panel passes itself as the asker: if it is closed or hidden before the check answers,
    // promptUpdateIfAvailable shows nothing.
    m_check = new BusyAction(this, m_context, [this] { return promptUpdateIfAvailable(m_context, this); });
    m_check->addButton(m_checkButton);
    buttons->addWidget(m_checkButton);
    // The stretch takes the rest of the row, so the button keeps to the left.
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto* web = new QPushButton(MaterialIcons::icon(mi::language, CorvantaTheme::onPrimaryContainer(), 18),
                                AppConfig::webSite(), this);
    CorvantaTheme::setRole(web, CorvantaTheme::Role::Text);
    web->setCursor(Qt::PointingHandCursor);
    // The returned task can be dropped, since openCorvantaWeb has no point at which it waits.
    connect(web, &QPushButton::clicked, this, [] { openCorvantaWeb(); });
    column->addWidget(web, 0, Qt::AlignLeft);
}

// Needs m_check, which the constructor sets.
bool AboutPanel::isChecking() const { return m_check->isBusy(); }
