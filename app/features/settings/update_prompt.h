#pragma once

#include <QCoroTask>

class QWidget;
struct ScreenContext;

// Runs the update check and tells the user the outcome: the update dialog when there is a
// newer version, the notice "已是最新版本" otherwise, and nothing when the check failed or
// `asker` (the widget that asked) is no longer shown.
QCoro::Task<> promptUpdateIfAvailable(const ScreenContext& context, QWidget* asker);
