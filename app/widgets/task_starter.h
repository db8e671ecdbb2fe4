#pragma once

#include <QCoroTask>

class QWidget;
struct ScreenContext;

// Starts a task that nobody awaits (a button's action, a load when a screen is made). A
// failure that escapes it is not lost: it is logged and, while `owner` still exists, shown
// as the notice over the app's root view. Every fire-and-forget start goes through here.
void startTask(QWidget* owner, const ScreenContext& context, QCoro::Task<> task);
