#pragma once

#include <functional>

// The app's wait for its closing work, set through cvEngineSetCloseWait and run by the view
// as the main window closes.
class CloseWait {
public:
    static void set(std::function<void()> wait);
    // Runs the wait, if the app set one.
    static void run();
};
