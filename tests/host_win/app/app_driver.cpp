// Steps of the Windows end-to-end run (the real engine and app under Wine), one per start:
//   app_driver.exe window             waits for the shown, marked main window; prints its rectangle
//   app_driver.exe type <keys>        types into the main window ("\t" and "\n" for Tab and Enter)
//   app_driver.exe token <file>       waits for the stored sign-in in the credential store and
//                                     writes it to the file
//   app_driver.exe second             starts corvanta_app.exe again: it must wake the first and
//                                     exit 0, leaving one main window
//   app_driver.exe click <x> <y>      clicks the main window's client area at (x, y) in logical
//                                     units (96 per inch); a negative x counts from its right edge
//   app_driver.exe close [keys]       types the keys, if given, closes the main window at once and
//                                     waits for its process: exit 0
// Exit code 0 when the step held; what failed is printed.
#include <windows.h>

#include <wincred.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kClass[] = L"CORVANTA_RUNNER_WINDOW";
constexpr wchar_t kProperty[] = L"com.dravoni.corvanta.app";
constexpr wchar_t kTokenKey[] = L"corvanta_auth_token";
constexpr ULONGLONG kWaitMs = 120000;

template <typename Condition> bool WaitFor(Condition condition, ULONGLONG timeoutMs = kWaitMs)
{
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    while (!condition()) {
        if (::GetTickCount64() >= end) {
            return false;
        }
        ::Sleep(50);
    }
    return true;
}

std::vector<HWND> MainWindows()
{
    std::vector<HWND> windows;
    HWND window = nullptr;
    while ((window = ::FindWindowExW(nullptr, window, kClass, nullptr)) != nullptr) {
        if (::GetPropW(window, kProperty) == reinterpret_cast<HANDLE>(1)) {
            windows.push_back(window);
        }
    }
    return windows;
}

HWND ShownMainWindow()
{
    const std::vector<HWND> windows = MainWindows();
    return windows.size() == 1 && ::IsWindowVisible(windows.front()) ? windows.front() : nullptr;
}

int Fail(const char* what)
{
    std::printf("FAIL %s\n", what);
    return 1;
}

void SendKey(WORD virtualKey, wchar_t unicode)
{
    INPUT inputs[2]{};
    for (INPUT& input : inputs) {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = virtualKey;
        input.ki.wScan = unicode;
        input.ki.dwFlags = virtualKey == 0 ? KEYEVENTF_UNICODE : 0;
    }
    inputs[1].ki.dwFlags |= KEYEVENTF_KEYUP;
    ::SendInput(2, inputs, sizeof(INPUT));
    ::Sleep(15);
}

int Type(HWND window, const std::wstring& keys)
{
    ::SetForegroundWindow(window);
    if (!WaitFor([&] { return ::GetForegroundWindow() == window; }, 5000)) {
        return Fail("the main window does not come to the front");
    }
    for (wchar_t key : keys) {
        if (key == L'\t') {
            SendKey(VK_TAB, 0);
        } else if (key == L'\n') {
            SendKey(VK_RETURN, 0);
        } else {
            SendKey(0, key);
        }
    }
    return 0;
}

int Click(HWND window, int x, int y)
{
    ::SetForegroundWindow(window);
    if (!WaitFor([&] { return ::GetForegroundWindow() == window; }, 5000)) {
        return Fail("the main window does not come to the front");
    }
    HDC screen = ::GetDC(nullptr);
    const double scale = ::GetDeviceCaps(screen, LOGPIXELSX) / 96.0;
    ::ReleaseDC(nullptr, screen);
    RECT client{};
    ::GetClientRect(window, &client);
    POINT point{x < 0 ? client.right + static_cast<LONG>(x * scale) : static_cast<LONG>(x * scale),
                static_cast<LONG>(y * scale)};
    ::ClientToScreen(window, &point);
    ::SetCursorPos(point.x, point.y);
    INPUT inputs[2]{};
    for (INPUT& input : inputs) {
        input.type = INPUT_MOUSE;
    }
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ::SendInput(2, inputs, sizeof(INPUT));
    return 0;
}

int StoredToken(const std::wstring& file)
{
    PCREDENTIALW credential = nullptr;
    if (!WaitFor([&] { return ::CredReadW(kTokenKey, CRED_TYPE_GENERIC, 0, &credential) != FALSE; })) {
        return Fail("no sign-in in the credential store");
    }
    const std::string token(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
    ::CredFree(credential);
    HANDLE out = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    const bool ok = out != INVALID_HANDLE_VALUE &&
                    ::WriteFile(out, token.data(), static_cast<DWORD>(token.size()), &written, nullptr);
    if (out != INVALID_HANDLE_VALUE) {
        ::CloseHandle(out);
    }
    return ok ? 0 : Fail("cannot write the token file");
}

std::wstring ProgramBeside()
{
    wchar_t path[MAX_PATH];
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    folder.resize(folder.find_last_of(L'\\'));
    return folder + L"\\corvanta_app.exe";
}

int SecondStart(HWND first)
{
    ::ShowWindow(first, SW_MINIMIZE);
    if (!WaitFor([&] { return ::IsIconic(first) != FALSE; }, 5000)) {
        return Fail("the first window does not minimise");
    }
    const std::wstring program = ProgramBeside();
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &info)) {
        return Fail("the second start cannot be made");
    }
    const bool ended = ::WaitForSingleObject(info.hProcess, 30000) == WAIT_OBJECT_0;
    DWORD code = 1;
    ::GetExitCodeProcess(info.hProcess, &code);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    if (!ended) {
        return Fail("the second start does not end within 30 s");
    }
    if (code != 0) {
        std::printf("exit code 0x%lx\n", static_cast<unsigned long>(code));
        return Fail("the second start does not end with code 0");
    }
    if (!WaitFor([&] { return !::IsIconic(first) && ::GetForegroundWindow() == first; }, 10000)) {
        return Fail("the first window is not restored and in front");
    }
    if (MainWindows().size() != 1) {
        return Fail("more than one main window");
    }
    return 0;
}

int Close(HWND window)
{
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return Fail("the program's process cannot be opened");
    }
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    const bool ended = ::WaitForSingleObject(process, 30000) == WAIT_OBJECT_0;
    DWORD code = 1;
    ::GetExitCodeProcess(process, &code);
    ::CloseHandle(process);
    return ended && code == 0 ? 0 : Fail("closing the window does not end the program with code 0");
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Physical pixels, whatever the DPI.
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    if (auto set = reinterpret_cast<SetContextFn>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")))) {
        set(reinterpret_cast<HANDLE>(-4));
    }
    const std::wstring step = argc >= 2 ? argv[1] : L"";
    if (step == L"token" && argc == 3) {
        return StoredToken(argv[2]);
    }
    HWND window = nullptr;
    if (!WaitFor([&] { return (window = ShownMainWindow()) != nullptr; })) {
        return Fail("no shown main window");
    }
    if (step == L"window") {
        RECT r{};
        ::GetWindowRect(window, &r);
        std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
        return 0;
    }
    if (step == L"type" && argc == 3) {
        std::wstring keys;
        for (const wchar_t* c = argv[2]; *c != L'\0'; ++c) {
            if (c[0] == L'\\' && (c[1] == L't' || c[1] == L'n')) {
                keys += c[1] == L't' ? L'\t' : L'\n';
                ++c;
            } else {
                keys += *c;
            }
        }
        return Type(window, keys);
    }
    if (step == L"second") {
        return SecondStart(window);
    }
    if (step == L"click" && argc == 4) {
        return Click(window, _wtoi(argv[2]), _wtoi(argv[3]));
    }
    if (step == L"close") {
        // Typed right before the close, so only the save on close can keep what was typed.
        if (argc == 3 && Type(window, argv[2]) != 0) {
            return 1;
        }
        return Close(window);
    }
    std::printf("usage: app_driver window | type <keys> | click <x> <y> | token <file> | second | close [keys]\n");
    return 100;
}
