#include "single_instance.h"

#include <mutex>

namespace {

BOOL CALLBACK FindMarkedWindow(HWND window, LPARAM found)
{
    if (::GetPropW(window, kMainWindowProperty) != nullptr) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// The first instance's main window: the marked one, else (while it is still starting and not
// yet marked) the one of our class and title.
HWND FindFirstInstanceWindow()
{
    HWND found = nullptr;
    ::EnumWindows(FindMarkedWindow, reinterpret_cast<LPARAM>(&found));
    if (found == nullptr) {
        found = ::FindWindowW(kMainWindowClassName, kMainWindowTitle);
    }
    return found;
}

}  // namespace

HANDLE EnsureSingleInstance()
{
    HANDLE mutex = ::CreateMutexW(nullptr, TRUE, kSingleInstanceMutexName);
    if (mutex == nullptr) {
        return nullptr;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
        return mutex;
    }
    if (HWND window = FindFirstInstanceWindow()) {
        if (const UINT wake = WakeMessageId(); wake != 0) {
            // The first instance may take the foreground when it answers.
            ::AllowSetForegroundWindow(ASFW_ANY);
            ::PostMessageW(window, wake, 0, 0);
        } else {
            BringWindowForward(window);
        }
    }
    ::CloseHandle(mutex);
    return nullptr;
}

UINT WakeMessageId()
{
    static std::once_flag once;
    static UINT id = 0;
    std::call_once(once, [] { id = ::RegisterWindowMessageW(kWakeMessageName); });
    return id;
}

void BringWindowForward(HWND window)
{
    if (window == nullptr || !::IsWindow(window)) {
        return;
    }
    if (::IsIconic(window)) {
        ::ShowWindow(window, SW_RESTORE);
    } else {
        ::ShowWindow(window, SW_SHOW);
    }
    ::SetForegroundWindow(window);
    ::BringWindowToTop(window);
}
