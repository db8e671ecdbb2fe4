#pragma once

#include "widgets/screen_context.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <functional>

// The stuck-job action of the screens whose outcome is the banner's status: confirm and
// cancel, then `cancelled` with the number of cancelled jobs while `alive` still exists.
// Nothing happens when the user does not confirm, and a failed cancel request is not shown.
class StuckCancelStatus {
public:
    static QCoro::Task<> run(ScreenContext context, QPointer<QObject> alive, std::function<void(int)> cancelled);
};
