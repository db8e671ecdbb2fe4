#pragma once

#include <QCoroTask>

struct ScreenContext;

// The About dialog. Completes when it closes.
QCoro::Task<> showAboutDialogCv(const ScreenContext& context);
