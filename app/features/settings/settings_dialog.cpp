/*
 * Opens a new SettingsPanel as the body of a titled dialog and completes once showCvDialog does.
 */
#include "features/settings/settings_dialog.h"

#include "features/settings/settings_panel.h"
#include "theme/material_icons.h"
#include "widgets/cv_dialog.h"
#include "widgets/screen_context.h"

QCoro::Task<> showSettingsDialog(const ScreenContext& context)
{
    const QString title = QString::fromUtf8("设置");
    co_await showCvDialog(context, title, mi::settings, new SettingsPanel);
}
