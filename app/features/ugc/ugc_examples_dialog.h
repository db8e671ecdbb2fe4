#pragma once

#include <QCoroTask>

struct ScreenContext;

// "示例与卖点": what the studio is good for (four value tiles) and the three demo films of
// the app's own images. It changes nothing.
class UgcExamplesDialog {
public:
    static QCoro::Task<> show(const ScreenContext& context);
};
