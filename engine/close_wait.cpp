#include "close_wait.h"

namespace {
std::function<void()>& closeWait()
{
    static std::function<void()> wait;
    return wait;
}
}  // namespace

void CloseWait::set(std::function<void()> wait) { closeWait() = std::move(wait); }

void CloseWait::run()
{
    // A copy: the wait may set another while it runs.
    const std::function<void()> wait = closeWait();
    if (wait) {
        wait();
    }
}
