#pragma once

#include "corvanta_engine.h"

#include <memory>

class EngineHost;
class EngineProject;
class EngineView;

// One view and its engine. The view is made first so that the app's entry point finds it.
class CV_ENGINE_EXPORT ViewController {
public:
    // Null when the engine cannot start (no app library, no entry point).
    static std::unique_ptr<ViewController> create(int width, int height, const EngineProject& project);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    static ViewController* fromRef(CvViewControllerRef ref) { return reinterpret_cast<ViewController*>(ref); }
    CvViewControllerRef ref() { return reinterpret_cast<CvViewControllerRef>(this); }

    EngineHost* engine() const { return m_engine.get(); }
    EngineView* view() const { return m_view.get(); }

private:
    ViewController() = default;

    std::unique_ptr<EngineView> m_view;
    std::unique_ptr<EngineHost> m_engine;
};
