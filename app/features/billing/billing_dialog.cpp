/*
 * Puts a new BillingPanel into the shared dialog and waits for it; the panel starts its own first
 * load.
 */
#include "features/billing/billing_dialog.h"

#include "features/billing/billing_panel.h"
#include "theme/material_icons.h"
#include "widgets/cv_dialog.h"
#include "widgets/screen_context.h"

QCoro::Task<> showBillingDialog(const ScreenContext& context)
{
    const QString title = QString::fromUtf8("充值 / 钱包");
    co_await showCvDialog(context, title, mi::account_balance_wallet, new BillingPanel(context), 560);
}
