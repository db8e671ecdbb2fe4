#pragma once

#include <QCoroTask>

struct ScreenContext;

// The wallet and recharge dialog ("充值 / 钱包"). Completes when it closes.
QCoro::Task<> showBillingDialog(const ScreenContext& context);
