// A plain DPI-aware top-level window hosting one child window that fills its client area.
#pragma once

#include <windows.h>

#include <string>

class Win32Window {
public:
    struct Point {
        unsigned int x;
        unsigned int y;
    };
    struct Size {
        unsigned int width;
        unsigned int height;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window hidden; origin and size are logical units (96 per inch), scaled to
    // the DPI of the monitor nearest the origin. True when it exists and OnCreated succeeded.
    bool OpenWindow(const std::wstring& title, const Point& origin, const Size& size);
    void Teardown();
    void EmbedChildView(HWND content);
    RECT ClientArea();
    HWND WindowHandle();
    // When set, closing the window ends the message loop.
    void EnableQuitOnClose(bool quitOnClose);
    // Shows the window in its normal state; gives whether it was visible before.
    bool RevealWindow();

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    virtual bool OnCreated();
    virtual void OnDestroyed();

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    static Win32Window* FromHandle(HWND window);

    bool m_quitOnClose = false;
    HWND m_window = nullptr;
    HWND m_child = nullptr;
};
