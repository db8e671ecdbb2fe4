#include "features/billing/billing_dialog.h"

#include "core/provider_container.h"
#include "features/billing/billing_panel.h"
#include "theme/material_icons.h"
#include "widgets/cv_dialog.h"

QCoro::Task<> showBillingDialog(QWidget* context)
{
    ProviderContainer* container = ProviderContainer::of(context);
    if (!container) {
        co_return;
    }
    const QString title = QString::fromUtf8("充值 / 钱包");
    co_await showCvDialog(context, title, mi::account_balance_wallet, new BillingPanel(*container), 560);
}
