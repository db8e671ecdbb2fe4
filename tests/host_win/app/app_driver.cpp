// Steps of the Windows end-to-end run (the real engine and app under Wine), one per start:
//   app_driver.exe window             waits for the shown, marked main window; prints its rectangle
//   app_driver.exe type <keys>        types into the main window ("\t" and "\n" for Tab and Enter)
//   app_driver.exe token <file>       waits for the stored sign-in in the credential store and
//                                     writes it to the file
//   app_driver.exe second             starts corvanta_app.exe again: it must wake the first and
//                                     exit 0, leaving one main window
//   app_driver.exe frame              the main window has its sizing frame and maximise box and
//                                     is the active window
//   app_driver.exe client             prints the client area in screen pixels: x y width height
//   app_driver.exe click <x> <y>      clicks the main window at a point of its client area, in
//                                     logical pixels (96 per inch); a negative x counts from the
//                                     right edge
//   app_driver.exe list <x> <y>       clicks a combo box there and prints the rectangle of the list
//                                     that opens (x y width height, screen pixels)
//   app_driver.exe close-list         closes the open list
//   app_driver.exe dpi <value>        plays a DPI change to <value> (dpi_change_hook.dll); the
//                                     engine's view must end filling the client area
//   app_driver.exe close [keys]       closes the main window and waits for its process: exit 0;
//                                     with keys, types them and at once clicks the close button
//   app_driver.exe endsession <keys>  types the keys, then ends the session as a log-off does
//                                     (WM_QUERYENDSESSION, WM_ENDSESSION) and ends the program
//   app_driver.exe second-close <keys>
//                                     types the keys, clicks the close button and, while the
//                                     save of that close is held, closes the window twice more;
//                                     the program must end with 0 once the save is let go
//   app_driver.exe save-while-held <file> <keys> [exclusive]
//                                     holds the file open for reading as Qt does, types the keys
//                                     and clicks the close button; lets go of the file 300 ms
//                                     after the close's save first tried to replace it or move it
//                                     aside. With "exclusive" the file is held sharing nothing, so
//                                     it cannot be read either, and let go 300 ms after the
//                                     program's first open of it was refused
//   app_driver.exe hold <file>        holds the file open as Qt does (others may read and write
//                                     it, not replace or delete it), prints "held" and lets go
//                                     300 ms after the named event "corvanta.test.let_go" is set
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

std::wstring FileBeside(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    folder.resize(folder.find_last_of(L'\\'));
    return folder + L"\\" + name;
}

std::wstring ProgramBeside() { return FileBeside(L"corvanta_app.exe"); }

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

// The DPI the program started with: the prefix's setting (this process may see another one).
UINT ProgramDpi()
{
    DWORD dpi = 0;
    DWORD size = sizeof(dpi);
    if (::RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", RRF_RT_REG_DWORD, nullptr, &dpi,
                       &size) != ERROR_SUCCESS ||
        dpi == 0) {
        return 96;
    }
    return dpi;
}

double ProgramScale() { return ProgramDpi() / 96.0; }

POINT ClientToScreenPoint(HWND window, double x, double y)
{
    const double scale = ProgramScale();
    RECT client{};
    ::GetClientRect(window, &client);
    POINT point{static_cast<LONG>(x < 0 ? client.right + x * scale : x * scale), static_cast<LONG>(y * scale)};
    ::ClientToScreen(window, &point);
    return point;
}

// The pointer first moves onto the point, as a hand on a mouse would: a press that arrives with
// no move before it is not taken by every widget.
void ClickAt(POINT point)
{
    ::SetCursorPos(point.x - 1, point.y);
    INPUT inputs[3]{};
    for (INPUT& input : inputs) {
        input.type = INPUT_MOUSE;
    }
    inputs[0].mi.dx = 1;
    inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ::SendInput(3, inputs, sizeof(INPUT));
}

bool Activate(HWND window)
{
    ::SetForegroundWindow(window);
    return WaitFor([&] { return ::GetForegroundWindow() == window; }, 5000);
}

int Frame(HWND window)
{
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
    if ((style & (WS_THICKFRAME | WS_MAXIMIZEBOX)) != (WS_THICKFRAME | WS_MAXIMIZEBOX)) {
        std::printf("style 0x%llx\n", static_cast<unsigned long long>(style));
        return Fail("the main window lacks its sizing frame or maximise box");
    }
    if (!WaitFor([&] { return ::GetForegroundWindow() == window; }, 10000)) {
        return Fail("the main window is not the active window after its first frame");
    }
    return 0;
}

RECT ClientOnScreen(HWND window)
{
    RECT client{};
    ::GetClientRect(window, &client);
    ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return client;
}

std::string Text(const RECT& r)
{
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + " " +
           std::to_string(r.bottom - r.top);
}

// The shown popup window (a combo box's list, a menu) of the main window's process.
HWND ShownPopup(HWND main)
{
    struct Search {
        DWORD pid;
        HWND found;
    } search{0, nullptr};
    ::GetWindowThreadProcessId(main, &search.pid);
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD pid = 0;
            ::GetWindowThreadProcessId(window, &pid);
            wchar_t name[128] = {};
            ::GetClassNameW(window, name, 128);
            if (pid == s->pid && ::IsWindowVisible(window) && std::wstring(name).find(L"Popup") != std::wstring::npos) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Clicks a combo box at a point of the client area (logical pixels) and prints the rectangle of
// the list that opens, in screen pixels; the list stays open.
int OpenList(HWND main, double x, double y)
{
    if (!Activate(main)) {
        return Fail("the main window does not come to the front");
    }
    const POINT target = ClientToScreenPoint(main, x, y);
    ClickAt(target);
    HWND popup = nullptr;
    if (!WaitFor([&] { return (popup = ShownPopup(main)) != nullptr; }, 10000)) {
        std::printf("clicked at %ld %ld\n", target.x, target.y);
        return Fail("no list opens from the combo box");
    }
    RECT list{};
    ::GetWindowRect(popup, &list);
    std::printf("%s\n", Text(list).c_str());
    return 0;
}

int CloseList(HWND main)
{
    // A list that has not taken the keyboard yet (a busy machine) misses the key: it is pressed
    // again while the list stays open.
    for (int attempt = 0; attempt < 5; ++attempt) {
        SendKey(VK_ESCAPE, 0);
        if (WaitFor([&] { return ShownPopup(main) == nullptr; }, 2000)) {
            return 0;
        }
    }
    return Fail("the list does not close");
}

bool ViewFillsClient(HWND window)
{
    HWND child = ::GetWindow(window, GW_CHILD);
    RECT view{};
    if (child == nullptr || !::GetWindowRect(child, &view)) {
        return false;
    }
    const RECT client = ClientOnScreen(window);
    return ::EqualRect(&view, &client) != FALSE;
}

// Installs the message hook `function` of the test library `library` (beside this program) on
// the main window's thread, which loads the library into the program; null when it cannot.
HHOOK InstallHook(HWND window, const wchar_t* library, const char* function)
{
    const std::wstring path = FileBeside(library);
    HMODULE hook = ::LoadLibraryW(path.c_str());
    auto proc = hook != nullptr ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(::GetProcAddress(hook, function)))
                                : nullptr;
    if (proc == nullptr) {
        std::printf("%ls cannot be loaded\n", library);
        return nullptr;
    }
    HHOOK installed = ::SetWindowsHookExW(WH_GETMESSAGE, proc, hook, ::GetWindowThreadProcessId(window, nullptr));
    if (installed == nullptr) {
        std::printf("the message hook of %ls cannot be installed\n", library);
    }
    return installed;
}

int DpiChange(HWND window, UINT dpi)
{
    HHOOK installed = InstallHook(window, L"dpi_change_hook.dll", "DpiChangeMessageHook");
    if (installed == nullptr) {
        return Fail("the DPI change cannot be played");
    }
    RECT before{};
    ::GetWindowRect(window, &before);
    ::PostMessageW(window, ::RegisterWindowMessageW(L"corvanta.test.dpi_change"), dpi, 0);
    const bool changed = WaitFor([&] { return ::GetPropW(window, L"corvanta.test.dpi_changed") != nullptr; }, 20000);
    ::UnhookWindowsHookEx(installed);
    if (!changed) {
        return Fail("the DPI change was not played in the program");
    }
    RECT after{};
    ::GetWindowRect(window, &after);
    std::printf("window %s -> %s\n", Text(before).c_str(), Text(after).c_str());
    const double ratio = static_cast<double>(dpi) / ProgramDpi();
    if (after.right - after.left != static_cast<LONG>((before.right - before.left) * ratio)) {
        return Fail("the main window did not take the rectangle the DPI change suggested");
    }
    if (!WaitFor([&] { return ViewFillsClient(window); }, 10000)) {
        RECT view{};
        ::GetWindowRect(::GetWindow(window, GW_CHILD), &view);
        std::printf("view %s, client %s\n", Text(view).c_str(), Text(ClientOnScreen(window)).c_str());
        return Fail("after the DPI change the engine's view does not fill the client area");
    }
    return 0;
}

// The caption's close button: the first point from the right of the caption's middle row that
// the window itself calls its close button.
bool CloseButton(HWND window, POINT* at)
{
    RECT frame{};
    ::GetWindowRect(window, &frame);
    const RECT client = ClientOnScreen(window);
    const LONG y = (frame.top + client.top) / 2;
    for (LONG x = frame.right - 1; x > frame.right - 400 && x > frame.left; --x) {
        DWORD_PTR hit = HTNOWHERE;
        if (::SendMessageTimeoutW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 2000, &hit) != 0 &&
            hit == HTCLOSE) {
            *at = POINT{x - 2, y};
            return true;
        }
    }
    return false;
}

// A handle closed when it goes.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle) : m_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~OwnedHandle()
    {
        if (m_handle != nullptr) {
            ::CloseHandle(m_handle);
        }
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE get() const { return m_handle; }
    void reset()
    {
        if (m_handle != nullptr) {
            ::CloseHandle(m_handle);
            m_handle = nullptr;
        }
    }

private:
    HANDLE m_handle;
};

// The program's process, to wait for its end or end it; null when it cannot be opened.
HANDLE ProcessOf(HWND window)
{
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    return ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
}

bool IsRunning(HANDLE process) { return ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

// 0 when the program ends with code 0.
int AwaitEnd(HANDLE process)
{
    const bool ended = ::WaitForSingleObject(process, 30000) == WAIT_OBJECT_0;
    DWORD code = 1;
    ::GetExitCodeProcess(process, &code);
    if (!ended || code != 0) {
        std::printf(ended ? "the program ended with code 0x%lx\n" : "the program still runs after 30 s\n",
                    static_cast<unsigned long>(code));
    }
    return ended && code == 0 ? 0 : Fail("closing the window does not end the program with code 0");
}

// 0 once the process of that id has ended, within 10 s.
int AwaitProcessEnd(DWORD id)
{
    if (id == 0) {
        return Fail("no process id");
    }
    const OwnedHandle process(::OpenProcess(SYNCHRONIZE, FALSE, id));
    if (process.get() == nullptr || ::WaitForSingleObject(process.get(), 10000) == WAIT_OBJECT_0) {
        return 0;
    }
    return Fail("the process runs on");
}

// A click on the caption's close button, which takes its turn after the input sent before it
// (a posted WM_CLOSE would overtake keys still queued).
bool ClickCloseButton(HWND window)
{
    POINT button{};
    if (!CloseButton(window, &button)) {
        return false;
    }
    ClickAt(button);
    return true;
}

// With `byButton` the window is closed with a click on its close button; else WM_CLOSE is
// posted.
int Close(HWND window, bool byButton = false)
{
    const OwnedHandle process(ProcessOf(window));
    if (process.get() == nullptr) {
        return Fail("the program's process cannot be opened");
    }
    if (!byButton) {
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    } else if (!ClickCloseButton(window)) {
        return Fail("the main window has no close button");
    }
    return AwaitEnd(process.get());
}

// save_watch_hook.dll in the program, and the two events it answers through.
class SaveWatch {
public:
    // With `hold`, the program's record replaces wait until Release.
    SaveWatch(HWND window, bool hold)
        : m_replacing(::CreateEventW(nullptr, TRUE, FALSE, L"corvanta.test.save_replacing")),
          m_release(::CreateEventW(nullptr, TRUE, FALSE, L"corvanta.test.save_release")),
          m_refused(::CreateEventW(nullptr, TRUE, FALSE, L"corvanta.test.open_refused")),
          m_hook(InstallHook(window, L"save_watch_hook.dll", "SaveWatchMessageHook")), m_process(ProcessOf(window))
    {
        if (m_replacing.get() == nullptr || m_release.get() == nullptr || m_refused.get() == nullptr ||
            m_hook == nullptr) {
            return;
        }
        ::PostMessageW(window, ::RegisterWindowMessageW(L"corvanta.test.watch_saves"), hold ? 1 : 0, 0);
        m_watching = WaitFor([&] { return ::GetPropW(window, L"corvanta.test.saves_watched") != nullptr; }, 20000);
    }
    ~SaveWatch()
    {
        Release();  // a failed step never leaves a save held
        if (m_hook != nullptr) {
            ::UnhookWindowsHookEx(m_hook);
        }
    }
    SaveWatch(const SaveWatch&) = delete;
    SaveWatch& operator=(const SaveWatch&) = delete;

    // The hook is in place and the program's process is open.
    bool watching() const { return m_watching && m_process.get() != nullptr; }
    HANDLE process() const { return m_process.get(); }
    // Waits until the program starts to replace a record or to move one aside.
    bool AwaitReplacing() const { return ::WaitForSingleObject(m_replacing.get(), 30000) == WAIT_OBJECT_0; }
    // Waits until another program's sharing refuses the program an open of a record.
    bool AwaitRefused() const { return ::WaitForSingleObject(m_refused.get(), 30000) == WAIT_OBJECT_0; }
    void Release() const
    {
        if (m_release.get() != nullptr) {
            ::SetEvent(m_release.get());
        }
    }

private:
    OwnedHandle m_replacing;
    OwnedHandle m_release;
    OwnedHandle m_refused;
    HHOOK m_hook;
    OwnedHandle m_process;
    bool m_watching = false;
};

// Types the keys, then waits until the program has taken them from its input (a SaveWatch
// must be in place).
int TypeTaken(HWND window, const std::wstring& keys)
{
    if (Type(window, keys) != 0) {
        return 1;
    }
    SendKey(VK_F24, 0);
    if (!WaitFor([&] { return ::GetPropW(window, L"corvanta.test.input_taken") != nullptr; }, 20000)) {
        return Fail("the program does not take the keys typed");
    }
    return 0;
}

// The session ends right after the keys were typed, as at a log-off: Windows asks whether it may
// end, tells the window that it does, and ends the program once the window has answered.
int EndSession(HWND window, const std::wstring& keys)
{
    const SaveWatch watch(window, false);
    if (!watch.watching()) {
        return Fail("the program's saves cannot be watched");
    }
    if (TypeTaken(window, keys) != 0) {
        return 1;
    }
    DWORD_PTR mayEnd = FALSE;
    DWORD_PTR ended = 0;
    const bool asked =
        ::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000, &mayEnd) != 0;
    const bool told =
        asked && ::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000, &ended) != 0;
    ::TerminateProcess(watch.process(), 0);
    ::WaitForSingleObject(watch.process(), 10000);
    if (!asked || mayEnd == FALSE) {
        return Fail("the program does not let the session end");
    }
    return told ? 0 : Fail("the program does not answer the end of the session within 30 s");
}

// Types the keys, clicks the close button and waits until the close's save starts to replace
// the record (or, with `refused`, until its open of the record is refused).
int TypeThenCloseUntilItSaves(HWND window, const SaveWatch& watch, const std::wstring& keys, bool refused = false)
{
    if (Type(window, keys) != 0 || !ClickCloseButton(window)) {
        return Fail("typing and closing the window");
    }
    // An autosave made while the keys were typed may be the save seen below: the close itself
    // is under way only once the program has taken the click (or the window is already gone),
    // and a message sent to the window before then would be the close.
    SendKey(VK_F24, 0);
    const auto clickTaken = [&] {
        return ::GetPropW(window, L"corvanta.test.input_taken") != nullptr || ::IsWindow(window) == FALSE;
    };
    if (!WaitFor(clickTaken, 20000)) {
        return Fail("the program does not take the click on its close button");
    }
    if (refused) {
        return watch.AwaitRefused() ? 0 : Fail("the close's save never tries to open the record");
    }
    return watch.AwaitReplacing() ? 0 : Fail("the close makes no save");
}

// The window is closed right after the keys were typed and the save that close makes is held;
// meanwhile the window is closed again, from its caption and from the taskbar's menu. Both must
// find the window and the program still there, which ends once the save is let go.
int SecondCloseDuringTheSave(HWND window, const std::wstring& keys)
{
    const SaveWatch watch(window, true);
    if (!watch.watching()) {
        return Fail("the program's saves cannot be held");
    }
    if (TypeThenCloseUntilItSaves(window, watch, keys) != 0) {
        return 1;
    }
    const auto closeAgain = [&](UINT message, WPARAM wparam) {
        DWORD_PTR result = 0;
        const DWORD start = ::GetTickCount();
        if (::SendMessageTimeoutW(window, message, wparam, 0, SMTO_NORMAL, 10000, &result) != 0) {
            return true;
        }
        std::printf("message 0x%x unanswered after %lu ms, error %lu, window %s\n", message,
                    static_cast<unsigned long>(::GetTickCount() - start), static_cast<unsigned long>(::GetLastError()),
                    ::IsWindow(window) ? "there" : "gone");
        return false;
    };
    const auto stayed = [&] { return ::IsWindow(window) != FALSE && IsRunning(watch.process()); };
    const bool answered = closeAgain(WM_CLOSE, 0) && stayed() && closeAgain(WM_SYSCOMMAND, SC_CLOSE);
    const bool stillThere = stayed();
    watch.Release();
    if (!stillThere) {
        return Fail("a second close during the save destroyed the window or ended the program");
    }
    if (!answered) {
        return Fail("a second close during the save gets no answer");
    }
    return AwaitEnd(watch.process());
}

// Another program holds the file open for reading: as Qt's file engine opens files (others may
// read and write it, not replace, move or delete it), or with `exclusive` sharing nothing.
HANDLE HoldOpen(const std::wstring& file, bool exclusive)
{
    return ::CreateFileW(file.c_str(), GENERIC_READ, exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Another program holds the record open (HoldOpen); the window is closed right after the keys
// were typed, and the holder lets go of the file 300 ms after the close's save first tried to
// replace it or move it aside, or, held `exclusive`, first could not open it.
int SaveWhileHeld(HWND window, const std::wstring& file, const std::wstring& keys, bool exclusive)
{
    OwnedHandle held(HoldOpen(file, exclusive));
    if (held.get() == nullptr) {
        return Fail("the record cannot be opened");
    }
    const SaveWatch watch(window, false);
    if (!watch.watching()) {
        return Fail("the program's saves cannot be watched");
    }
    if (TypeThenCloseUntilItSaves(window, watch, keys, exclusive) != 0) {
        return 1;
    }
    ::Sleep(300);
    held.reset();
    return AwaitEnd(watch.process());
}

// Holds the file as another program does until 300 ms after the named event
// "corvanta.test.let_go" is set (a minute at most), outside the program's window.
int HoldUntilLetGo(const std::wstring& file)
{
    const OwnedHandle letGo(::CreateEventW(nullptr, TRUE, FALSE, L"corvanta.test.let_go"));
    OwnedHandle held(HoldOpen(file, false));
    if (letGo.get() == nullptr || held.get() == nullptr) {
        return Fail("the file cannot be held");
    }
    std::printf("held\n");
    std::fflush(stdout);
    const bool told = ::WaitForSingleObject(letGo.get(), 60000) == WAIT_OBJECT_0;
    ::Sleep(300);
    held.reset();
    return told ? 0 : Fail("nothing asked to let go of the file within a minute");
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
    if (step == L"ended" && argc == 3) {
        return AwaitProcessEnd(static_cast<DWORD>(_wtoi(argv[2])));
    }
    if (step == L"hold" && argc == 3) {
        return HoldUntilLetGo(argv[2]);
    }
    HWND window = nullptr;
    if (!WaitFor([&] { return (window = ShownMainWindow()) != nullptr; })) {
        const std::vector<HWND> windows = MainWindows();
        std::printf("main windows: %zu, the first shown: %d\n", windows.size(),
                    windows.empty() ? 0 : ::IsWindowVisible(windows.front()));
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
    if (step == L"frame") {
        return Frame(window);
    }
    if (step == L"client") {
        std::printf("%s\n", Text(ClientOnScreen(window)).c_str());
        return 0;
    }
    if (step == L"click" && argc == 4) {
        if (!Activate(window)) {
            return Fail("the main window does not come to the front");
        }
        ClickAt(ClientToScreenPoint(window, _wtof(argv[2]), _wtof(argv[3])));
        return 0;
    }
    if (step == L"list" && argc == 4) {
        return OpenList(window, _wtof(argv[2]), _wtof(argv[3]));
    }
    if (step == L"close-list") {
        return CloseList(window);
    }
    if (step == L"dpi" && argc == 3) {
        return DpiChange(window, static_cast<UINT>(_wtoi(argv[2])));
    }
    if (step == L"second") {
        return SecondStart(window);
    }
    if (step == L"endsession" && argc == 3) {
        return EndSession(window, argv[2]);
    }
    if (step == L"second-close" && argc == 3) {
        return SecondCloseDuringTheSave(window, argv[2]);
    }
    if (step == L"save-while-held" && (argc == 4 || (argc == 5 && std::wstring(argv[4]) == L"exclusive"))) {
        return SaveWhileHeld(window, argv[2], argv[3], argc == 5);
    }
    if (step == L"close") {
        // Typed right before the close, so only the save on close can keep what was typed.
        if (argc == 3 && Type(window, argv[2]) != 0) {
            return 1;
        }
        return Close(window, argc == 3);
    }
    std::printf("usage: app_driver window | type <keys> | token <file> | frame | client | click <x> <y> | "
                "list <x> <y> | close-list | dpi <value> | second | close [keys] | endsession <keys> | "
                "second-close <keys> | save-while-held <file> <keys> [exclusive] | hold <file> | ended <process id>\n");
    return 100;
}
