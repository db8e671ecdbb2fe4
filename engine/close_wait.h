#pragma once

#include <functional>

// The app's wait for its closing work, set through cvEngineSetCloseWait and run by the view
// as the main window closes.
class CloseWait {
public:
    static void set(std::function<void()> wait);
    // What the app stops before the wait (cvEngineSetCloseStop).
    static void setStop(std::function<void()> stop);
    // Runs the stop, then the wait, each if the app set one.
    static void run();
};
