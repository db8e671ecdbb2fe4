#pragma once

#include <QCoroTask>

class QWidget;

// The wallet and recharge dialog ("充值 / 钱包"). Completes when it closes.
QCoro::Task<> showBillingDialog(QWidget* context);
