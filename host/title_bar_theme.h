// Title bar that follows the system's light or dark app theme.
#pragma once

#include <windows.h>

// Dark title bar when "AppsUseLightTheme" is 0, light for any other value; an unreadable
// value leaves the title bar as the system draws it.
void ApplyTitleBarTheme(HWND window);
