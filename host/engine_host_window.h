// The main window: hosts the UI engine's view and the native plugins.
#pragma once

#include "corvanta_engine.h"
#include "win32_window.h"

class EngineHostWindow : public Win32Window {
public:
    // Keeps its own copy of the project.
    explicit EngineHostWindow(CvEngineProjectRef project);
    ~EngineHostWindow() override;

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;
    bool OnCreated() override;
    void OnDestroyed() override;

private:
    void ReleaseViewController();

    CvEngineProjectRef m_project = nullptr;
    CvViewControllerRef m_viewController = nullptr;
    UINT m_wakeMessage = 0;
};
