// Loaded into the program by app_driver's message hook: plays a change of the monitor's DPI the
// way Windows does it, which Wine cannot do for a running program (its DPI is fixed at start).
// The registered message "corvanta.test.dpi_change" posted to the main window, with the new DPI
// as wparam: from then on GetDpiForWindow answers that DPI to the program's modules; the child
// windows get WM_DPICHANGED_BEFOREPARENT, the main window WM_DPICHANGED with its rectangle scaled
// by the DPI ratio, then the children WM_DPICHANGED_AFTERPARENT. The main window then carries the
// property "corvanta.test.dpi_changed".
#include <windows.h>

#include <vector>

#include "import_redirect.h"

namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

UINT g_dpi = 0;
GetDpiForWindowFn g_realGetDpiForWindow = nullptr;

UINT WINAPI ChangedGetDpiForWindow(HWND window) { return g_dpi != 0 ? g_dpi : g_realGetDpiForWindow(window); }

void AnswerDpi(UINT dpi)
{
    HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    if (g_realGetDpiForWindow == nullptr) {
        g_realGetDpiForWindow =
            reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(::GetProcAddress(user32, "GetDpiForWindow")));
    }
    g_dpi = dpi;
    import_redirect::InProcess(user32, reinterpret_cast<void*>(g_realGetDpiForWindow),
                               reinterpret_cast<void*>(&ChangedGetDpiForWindow));
}

std::vector<HWND> ChildrenOf(HWND window)
{
    std::vector<HWND> children;
    for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    return children;
}

void ChangeDpi(HWND window, UINT dpi)
{
    const UINT before = ::GetDpiForWindow(window);
    AnswerDpi(dpi);
    RECT frame{};
    ::GetWindowRect(window, &frame);
    const double scale = static_cast<double>(dpi) / before;
    RECT suggested{frame.left, frame.top, frame.left + static_cast<LONG>((frame.right - frame.left) * scale),
                   frame.top + static_cast<LONG>((frame.bottom - frame.top) * scale)};
    const std::vector<HWND> children = ChildrenOf(window);
    for (HWND child : children) {
        ::SendMessageW(child, WM_DPICHANGED_BEFOREPARENT, 0, 0);
    }
    ::SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    for (HWND child : children) {
        ::SendMessageW(child, WM_DPICHANGED_AFTERPARENT, 0, 0);
    }
    ::SetPropW(window, L"corvanta.test.dpi_changed", reinterpret_cast<HANDLE>(1));
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK DpiChangeMessageHook(int code, WPARAM removal, LPARAM lparam)
{
    static const UINT trigger = ::RegisterWindowMessageW(L"corvanta.test.dpi_change");
    auto* message = reinterpret_cast<MSG*>(lparam);
    if (code == HC_ACTION && removal == PM_REMOVE && message->message == trigger) {
        const HWND window = message->hwnd;
        const UINT dpi = static_cast<UINT>(message->wParam);
        message->message = WM_NULL;
        ChangeDpi(window, dpi);
    }
    return ::CallNextHookEx(nullptr, code, removal, lparam);
}
