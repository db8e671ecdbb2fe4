#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

#include "widgets/screen_context.h"

// The stuck-job action of the screens whose outcome is the error line (try-on,
// recognition): after a confirmed cancel the line reads "没有可取消的任务" when nothing was
// cancelled and is cleared otherwise. A failed cancel request is not shown.
class StuckCancelError {
public:
    // None when the user did not confirm or the request failed (the line stays as it is);
    // else the new error line, itself none when it is cleared.
    static QCoro::Task<std::optional<std::optional<QString>>> run(ScreenContext context);
};
