#pragma once

#include <QCoroTask>

struct ScreenContext;

// The settings dialog: the two build-time addresses, read-only. Completes when it closes.
QCoro::Task<> showSettingsDialog(const ScreenContext& context);
