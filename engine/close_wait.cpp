#include "close_wait.h"

namespace {
std::function<void()>& closeWait()
{
    static std::function<void()> wait;
    return wait;
}
std::function<void()>& closeStop()
{
    static std::function<void()> stop;
    return stop;
}
}  // namespace

void CloseWait::set(std::function<void()> wait) { closeWait() = std::move(wait); }

void CloseWait::setStop(std::function<void()> stop) { closeStop() = std::move(stop); }

void CloseWait::run()
{
    // Work that would go on without its pages ends first, so none completes during the wait
    // with a result that nothing records.
    if (const std::function<void()> stop = closeStop()) {
        stop();
    }
    // A copy: the wait may set another while it runs.
    const std::function<void()> wait = closeWait();
    if (wait) {
        wait();
    }
}
