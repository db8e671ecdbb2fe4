#pragma once

#include <QCoroTask>

class QWidget;

// The About dialog. Completes when it closes.
QCoro::Task<> showAboutDialogCv(QWidget* context);
