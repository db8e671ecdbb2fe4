#include "features/settings/about_dialog.h"

#include "features/settings/about_panel.h"
#include "theme/material_icons.h"
#include "widgets/cv_dialog.h"

QCoro::Task<> showAboutDialogCv(QWidget* context)
{
    const QString title = QString::fromUtf8("关于");
    co_await showCvDialog(context, title, mi::info, new AboutPanel);
}
