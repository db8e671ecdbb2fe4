#pragma once

#include <QCoroTask>

class QWidget;

// Runs the update check and tells the user the outcome: the update dialog when there is a
// newer version, the notice "已是最新版本" otherwise, and nothing when the check failed or
// `context` is no longer shown.
QCoro::Task<> promptUpdateIfAvailable(QWidget* context);
