/*
 * Opens a new AboutPanel as the body of a titled dialog and completes once showCvDialog does.
 */
#include "features/settings/about_dialog.h"

#include "features/settings/about_panel.h"
#include "theme/material_icons.h"
#include "widgets/cv_dialog.h"
#include "widgets/screen_context.h"

QCoro::Task<> showAboutDialogCv(const ScreenContext& context)
{
    const QString title = QString::fromUtf8("关于");
    co_await showCvDialog(context, title, mi::info, new AboutPanel(context));
}
