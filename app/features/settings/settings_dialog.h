#pragma once

#include <QCoroTask>

class QWidget;

// The settings dialog: the two build-time addresses, read-only. Completes when it closes.
QCoro::Task<> showSettingsDialog(QWidget* context);
