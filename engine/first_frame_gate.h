#pragma once

#include "corvanta_engine.h"

#include <functional>

class QObject;

// Holds back start-up work that the first page does not need (reading the stored sign-in
// from the secret store) until the engine's view has its first frame on screen, so that
// work does not delay it. Widget-free: the app's services use it.
class CV_ENGINE_EXPORT FirstFrameGate {
public:
    FirstFrameGate() = delete;

    // Runs `work` once no engine view is waiting for its first frame on screen: at once when
    // none is, else from the event loop when the last one has shown it, has gone, or has
    // waited longer than a start-up can take (a window started minimised shows nothing). Not
    // run when `context` is destroyed before.
    static void whenOpen(QObject* context, std::function<void()> work);
    static bool isOpen();

    // The engine's views: `view` begins waiting for its first frame on screen; `view` has
    // shown it or has gone without.
    static void viewWaiting(const void* view);
    static void viewDone(const void* view);
};
