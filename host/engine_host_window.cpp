/*
 * Ties the engine's view controller to the life of a Win32 window. Creation starts the engine,
 * registers the plugins, embeds the view and leaves the window to be revealed by the first frame.
 * From then on the engine sees each message before the window does, until the controller is
 * released on destruction.
 */
#include "engine_host_window.h"

#include "audio_player_plugin.h"
#include "single_instance.h"
#include "url_launcher_plugin.h"
#include "video_player_plugin.h"

namespace {

void RevealOnFirstFrame(void* window) { static_cast<EngineHostWindow*>(window)->RevealWindow(); }

}  // namespace

EngineHostWindow::EngineHostWindow(CvEngineProjectRef project)
    : m_project(CvEngineProjectCopy(project)), m_wakeMessage(WakeMessageId())
{
}

EngineHostWindow::~EngineHostWindow()
{
    // The controller goes while the window's members are still there, as the engine holds a
    // callback with `this`.
    ReleaseViewController();
    CvEngineProjectDestroy(m_project);
    m_project = nullptr;
}

bool EngineHostWindow::OnCreated()
{
    if (!Win32Window::OnCreated()) {
        return false;
    }
    const RECT frame = ClientArea();
    // A repeated creation drops the earlier controller instead of leaking it.
    ReleaseViewController();
    m_viewController = CvViewControllerCreate(frame.right - frame.left, frame.bottom - frame.top, m_project);
    if (m_viewController == nullptr) {
        return false;
    }
    CvEngineRef engine = CvViewControllerGetEngine(m_viewController);
    CvViewRef view = CvViewControllerGetView(m_viewController);
    // The controller stays in its member on this failure, so OnDestroyed() or the destructor still
    // releases it.
    if (engine == nullptr || view == nullptr) {
        return false;
    }

    AudioPlayerPluginRegisterWithRegistrar(CvEngineGetPluginRegistrar(engine, CV_AUDIO_PLAYER_PLUGIN_REGISTRAR_NAME));
    UrlLauncherPluginRegisterWithRegistrar(CvEngineGetPluginRegistrar(engine, CV_URL_LAUNCHER_PLUGIN_REGISTRAR_NAME));
    VideoPlayerPluginRegisterWithRegistrar(CvEngineGetPluginRegistrar(engine, CV_VIDEO_PLAYER_PLUGIN_REGISTRAR_NAME));

    EmbedChildView(reinterpret_cast<HWND>(CvViewGetNativeWindow(view)));
    // Hidden until the app has drawn, so the user never sees an empty frame.
    CvEngineSetNextFrameCallback(engine, RevealOnFirstFrame, this);
    // The callback is set before the redraw is asked for, so the frame this brings can reveal the
    // window.
    CvViewControllerForceRedraw(m_viewController);
    return true;
}

void EngineHostWindow::OnDestroyed()
{
    ReleaseViewController();
    Win32Window::OnDestroyed();
}

LRESULT EngineHostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    // A message the engine answers ends here; the wake, font and base handling below see only the
    // rest.
    if (m_viewController != nullptr) {
        intptr_t result = 0;
        if (CvViewControllerHandleTopLevelWindowProc(m_viewController, reinterpret_cast<intptr_t>(window), message,
                                                     wparam, lparam, &result)) {
            return result;
        }
    }
    // An id of 0 means there is no wake message; without the check it would match WM_NULL.
    if (m_wakeMessage != 0 && message == m_wakeMessage) {
        BringWindowForward(window);
        return 0;
    }
    // No return here: the base class still gets the font change.
    if (message == WM_FONTCHANGE && m_viewController != nullptr) {
        CvEngineReloadSystemFonts(CvViewControllerGetEngine(m_viewController));
    }
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

void EngineHostWindow::ReleaseViewController()
{
    if (m_viewController != nullptr) {
        CvViewControllerRef controller = m_viewController;
        // Cleared before the destroy call, which closes the view and may wait for the app's last
        // saves. A message handled meanwhile finds null and skips the dying controller, and a
        // nested release does nothing.
        m_viewController = nullptr;
        CvViewControllerDestroy(controller);
    }
}
