// Test-only dwmapi.dll: loaded before the system one (WINEDLLOVERRIDES=dwmapi=n,b) so the tests
// see which desktop-window-manager attributes the host sets.
#include <windows.h>

#include "standin_log.h"

extern "C" __declspec(dllexport) HRESULT WINAPI DwmSetWindowAttribute(HWND, DWORD attribute, LPCVOID value, DWORD size)
{
    int number = -1;
    if (value != nullptr && size == sizeof(BOOL)) {
        number = *static_cast<const BOOL*>(value);
    }
    StandinLog("dwm attribute=%lu value=%d size=%lu", static_cast<unsigned long>(attribute), number,
               static_cast<unsigned long>(size));
    return S_OK;
}
