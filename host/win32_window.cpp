/*
 * Wraps one top-level window in an object and routes its messages to virtual methods. OpenWindow
 * passes the object through CreateWindowExW; WindowProc stores it in the window's user data at
 * WM_NCCREATE and from then on hands messages to HandleMessage. The window class is shared: it is
 * registered by the first open and dropped when no Win32Window object is left. Closing by the user
 * and Teardown meet in WM_DESTROY, which forgets the handle. The globals have no lock, so the
 * objects belong on one thread.
 */
#include "win32_window.h"

#include "corvanta_engine.h"
#include "resources/resource.h"
#include "single_instance.h"
#include "title_bar_theme.h"

namespace {

// The DPI at which one logical unit is one pixel (100 % scaling).
constexpr double kBaseDpi = 96.0;

// Shared by every window object of the process.
int g_liveWindows = 0;
bool g_classRegistered = false;

void RegisterWindowClass(WNDPROC windowProc)
{
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hIcon = ::LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
    // Without a background brush the system does not erase the client area, so the hosted child
    // has to paint all of it.
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kMainWindowClassName;
    ::RegisterClassW(&windowClass);
    g_classRegistered = true;
}

void UnregisterWindowClass()
{
    ::UnregisterClassW(kMainWindowClassName, ::GetModuleHandleW(nullptr));
    g_classRegistered = false;
}

// Gives per-monitor v1 systems a scaled caption; newer ones do it anyway, older ones lack it.
void EnableNonClientScaling(HWND window)
{
    // Looked up at run time because older Windows versions lack this export, and a direct import
    // would keep the program from starting there.
    HMODULE user32 = ::LoadLibraryA("User32.dll");
    if (user32 == nullptr) {
        return;
    }
    using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
        reinterpret_cast<void*>(::GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable != nullptr) {
        enable(window);
    }
    ::FreeLibrary(user32);
}

// Drops the fraction: 10 at a scale of 1.25 gives 12.
int Scale(unsigned int value, double scale) { return static_cast<int>(value * scale); }

}  // namespace

// Counts objects, not open windows, so the class stays registered between a Teardown and the next
// OpenWindow of the same object.
Win32Window::Win32Window() { ++g_liveWindows; }

// The subclass part is already gone here, so the OnDestroyed reached through Teardown is the empty
// one of this class. A subclass that has to clean up must do so in its own destructor.
Win32Window::~Win32Window()
{
    // Lowered before Teardown, so that the last object finds zero there and unregisters the class.
    --g_liveWindows;
    Teardown();
}

bool Win32Window::OpenWindow(const std::wstring& title, const Point& origin, const Size& size)
{
    // An object holds one window at most; opening again destroys the earlier one first.
    Teardown();
    if (!g_classRegistered) {
        RegisterWindowClass(WindowProc);
    }

    const POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    HMONITOR monitor = ::MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    // A monitor at 144 DPI gives 1.5, so a size of 1280 x 720 becomes 1920 x 1080 pixels and an
    // origin of 10, 10 becomes 15, 15.
    const double scale = CvGetDpiForMonitor(reinterpret_cast<intptr_t>(monitor)) / kBaseDpi;

    // The last argument comes back as lpCreateParams in WM_NCCREATE, which is how WindowProc finds
    // this object. Without WS_VISIBLE the window stays hidden until RevealWindow.
    HWND window = ::CreateWindowExW(0, kMainWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, Scale(origin.x, scale),
                                    Scale(origin.y, scale), Scale(size.width, scale), Scale(size.height, scale),
                                    nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (window == nullptr) {
        return false;
    }
    ApplyTitleBarTheme(window);
    return OnCreated();
}

// DestroyWindow sends WM_DESTROY before it returns, and HandleMessage then calls OnDestroyed a
// second time. OpenWindow also comes through here with no window yet, so an override of
// OnDestroyed must bear repeated calls and calls with nothing to free.
void Win32Window::Teardown()
{
    OnDestroyed();
    if (m_window != nullptr) {
        ::DestroyWindow(m_window);
        m_window = nullptr;
    }
    if (g_liveWindows == 0) {
        UnregisterWindowClass();
    }
}

void Win32Window::EmbedChildView(HWND content)
{
    // The child is given its parent before it is moved, because MoveWindow takes a child's
    // position relative to the parent's client area.
    m_child = content;
    ::SetParent(content, m_window);
    const RECT frame = ClientArea();
    ::MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    ::SetFocus(m_child);
}

RECT Win32Window::ClientArea()
{
    RECT frame{};
    ::GetClientRect(m_window, &frame);
    return frame;
}

HWND Win32Window::WindowHandle() { return m_window; }

void Win32Window::EnableQuitOnClose(bool quitOnClose) { m_quitOnClose = quitOnClose; }

bool Win32Window::RevealWindow() { return ::ShowWindow(m_window, SW_SHOWNORMAL) != 0; }

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    switch (message) {
    case WM_DESTROY:
        // Forgotten at once, so that a later Teardown does not destroy a handle that is no longer
        // valid.
        m_window = nullptr;
        OnDestroyed();
        // Zero only when the destructor caused this message; a window closed by the user still has
        // its object counted.
        if (g_liveWindows == 0) {
            UnregisterWindowClass();
        }
        if (m_quitOnClose) {
            ::PostQuitMessage(0);
        }
        return 0;
    case WM_SIZE:
        // A minimised window has no client area to fill (Wine even reports a negative one):
        // the view keeps its size, so it comes back as it was.
        if (m_child != nullptr && wparam != SIZE_MINIMIZED) {
            const RECT frame = ClientArea();
            ::MoveWindow(m_child, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        // Keyboard input goes to the window with the focus, so it is passed on to the hosted view.
        if (m_child != nullptr) {
            ::SetFocus(m_child);
        }
        return 0;
    case WM_DPICHANGED: {
        // The system's suggested frame for the new DPI, already in pixels. Taking it changes the
        // size, and the WM_SIZE that follows fits the child to it.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED: ApplyTitleBarTheme(window); return 0;
    default: break;
    }
    // After WM_DESTROY the handle is forgotten, but the closing messages still need the
    // system's own handling for that window.
    return ::DefWindowProcW(m_window != nullptr ? m_window : window, message, wparam, lparam);
}

bool Win32Window::OnCreated() { return true; }

void Win32Window::OnDestroyed() {}

LRESULT CALLBACK Win32Window::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* that = static_cast<Win32Window*>(create->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(that));
        EnableNonClientScaling(window);
        // Set before CreateWindowExW returns, so the messages sent during creation already find
        // the handle in HandleMessage.
        that->m_window = window;
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    // Null for messages that arrive ahead of WM_NCCREATE, such as WM_GETMINMAXINFO; those get the
    // default handling.
    if (Win32Window* that = FromHandle(window)) {
        return that->HandleMessage(window, message, wparam, lparam);
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

Win32Window* Win32Window::FromHandle(HWND window)
{
    return reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}
