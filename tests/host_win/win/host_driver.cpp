// Drives corvanta_app.exe (beside this program, with the stand-in engine, plugins and dwmapi)
// through its scenarios under Wine and checks what it does from outside: windows, properties,
// exit codes, and the lines the stand-ins recorded.
//   host_driver.exe <log folder> dpi96    the scenarios at 96 DPI
//   host_driver.exe <log folder> dpi <value> <x> <y> <width> <height>
//                                         the window geometry expected at another DPI
// Prints PASS/FAIL per scenario; the exit code is the number of failed scenarios.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// Windows are looked up by this class name, so it has to match the program's own; RunnerWindows
// passes it to FindWindowExW and sees hidden windows as well as shown ones.
constexpr wchar_t kClass[] = L"CORVANTA_RUNNER_WINDOW";
constexpr wchar_t kTitle[] = L"Corvanta";
// The mark counts only with the value 1 (see IsMarked); a window without the property reads as
// null.
constexpr wchar_t kProperty[] = L"com.dravoni.corvanta.app";
constexpr wchar_t kMutex[] = L"Local\\com.dravoni.corvanta.single_instance";
constexpr wchar_t kThemeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
// Generous: a loaded machine starts Wine processes slowly; a wait only runs out on a failure.
constexpr DWORD kWaitMs = 30000;

// Carries the text of a failed expectation from Check up to Run, which prints it beside the
// scenario's name. The throw ends the scenario at its first failed check.
struct CheckFailed {
    std::string what;
};

std::string Narrow(const std::wstring& text)
{
    // One UTF-16 unit needs at most three UTF-8 bytes, so four per unit plus one for the
    // terminator is always enough.
    std::string out(text.size() * 4 + 1, '\0');
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    // With length -1 the returned count includes the terminator. "ab" gets a buffer of 9 bytes, n
    // is 3 and the result is cut to 2; a failed conversion (n is 0) gives an empty string.
    out.resize(n > 0 ? n - 1 : 0);
    return out;
}

void Check(bool condition, const std::string& what)
{
    if (!condition) {
        throw CheckFailed{what};
    }
}

// Polls the condition until it holds or the time is up. The condition is tested before the clock,
// so it runs at least once even with a timeout of 0, and once more after the last sleep. Running
// out of time is not an error here: the caller decides with Check.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = kWaitMs)
{
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    while (true) {
        if (condition()) {
            return true;
        }
        if (::GetTickCount64() >= end) {
            return false;
        }
        ::Sleep(20);
    }
}

// Both folders are set by wmain before the first Run and have no trailing backslash added; Launch
// puts one in when it builds a path.
std::wstring g_programDir;
std::wstring g_logDir;
int g_logCounter = 0;

// A plain record that is copied freely: copies share one kernel handle. The entry in g_launched is
// the one Run closes, so a scenario must not close the handle itself.
struct Process {
    HANDLE handle = nullptr;
    HANDLE suspendedThread = nullptr;  // set for a start made suspended, until it is resumed
    DWORD pid = 0;
    std::wstring log;
};
std::vector<Process> g_launched;

// A variable set in the driver's own environment just for the time of one Launch, so that the
// started program inherits it.
struct Env {
    const wchar_t* name;
    std::wstring value;
};

// withoutConsole: started by a console-less go-between, so the program finds no console to attach.
Process Launch(const std::vector<std::wstring>& args, const std::vector<Env>& env = {}, bool suspended = false,
               bool withoutConsole = false)
{
    Process process;
    // A new file for each start, run1.log, run2.log and so on. It is deleted first because ReadLog
    // takes a missing file as an empty log, and lines left by an earlier run of the driver would
    // count as this program's.
    process.log = g_logDir + L"\\run" + std::to_wstring(++g_logCounter) + L".log";
    ::DeleteFileW(process.log.c_str());
    ::SetEnvironmentVariableW(L"CORVANTA_STANDIN_LOG", process.log.c_str());
    for (const Env& e : env) {
        ::SetEnvironmentVariableW(e.name, e.value.c_str());
    }
    const std::wstring exe = g_programDir + L"\\corvanta_app.exe";
    std::wstring commandLine = L"\"" + exe + L"\"";
    for (const std::wstring& arg : args) {
        // Only an argument with a space gets quotes: plain is added as it is, two words become one
        // quoted argument. Nothing is escaped, so callers must not pass an empty argument or one
        // that holds a quote.
        commandLine += arg.find(L' ') != std::wstring::npos ? L" \"" + arg + L"\"" : L" " + arg;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    BOOL ok = FALSE;
    // A detached go-between has no console, so the program it starts inherits none. It is this
    // same executable, called with --spawn. The suspended flag has no effect on this path.
    if (withoutConsole) {
        std::wstring self(MAX_PATH, L'\0');
        // The call returns the length without the terminator, so the resize drops the unused rest
        // of the buffer.
        self.resize(::GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
        std::wstring spawn = L"\"" + self + L"\" --spawn " + commandLine;
        // The command line is passed as a writable buffer because CreateProcessW may change it in
        // place.
        ok = ::CreateProcessW(self.c_str(), spawn.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                              g_programDir.c_str(), &startup, &info);
        if (ok) {
            ::WaitForSingleObject(info.hProcess, kWaitMs);
            // The go-between hands back the program's process id as its exit code; 0 stands for a
            // failed start.
            DWORD pid = 0;
            ::GetExitCodeProcess(info.hProcess, &pid);
            ::CloseHandle(info.hProcess);
            ::CloseHandle(info.hThread);
            // Cleared after its handles are closed, so that the end of this function does not
            // close the go-between's thread handle a second time.
            info = {};
            info.dwProcessId = pid;
            // An id is not yet a handle. The rights are those used later: waiting for the end,
            // reading the exit code, and ending the process in Run. An id of 0 cannot be opened,
            // which turns a failed spawn into a failed start.
            info.hProcess =
                ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
            ok = info.hProcess != nullptr;
        }
    } else {
        ok = ::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                              suspended ? CREATE_SUSPENDED : 0, nullptr, g_programDir.c_str(), &startup, &info);
    }
    // Read before anything else can overwrite it; a failure says why.
    const DWORD startError = ok ? 0 : ::GetLastError();
    // Taken out again before Check can throw, or a hold or failure meant for this start would also
    // reach the programs of later scenarios.
    for (const Env& e : env) {
        ::SetEnvironmentVariableW(e.name, nullptr);
    }
    Check(ok, "corvanta_app.exe starts" + (ok ? std::string() : " (error " + std::to_string(startError) + ")"));
    process.handle = info.hProcess;
    process.pid = info.dwProcessId;
    if (suspended) {
        // From here the caller has to resume the thread and close its handle; Run closes process
        // handles only.
        process.suspendedThread = info.hThread;
    } else if (info.hThread != nullptr) {
        ::CloseHandle(info.hThread);
    }
    // Registered before the caller sees it, so Run can end the process even when the scenario's
    // next check fails.
    g_launched.push_back(process);
    return process;
}

// Gives the exit code, or nothing when the process still runs at the end of the timeout. Waiting
// first matters: GetExitCodeProcess also succeeds for a running process and then gives
// STILL_ACTIVE, which looks like a code.
std::optional<DWORD> WaitExit(const Process& process, DWORD timeoutMs = kWaitMs)
{
    if (::WaitForSingleObject(process.handle, timeoutMs) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process.handle, &code);
    return code;
}

// A process handle becomes signalled when the process ends, so a wait of zero that times out means
// it is still running.
bool IsRunning(const Process& process) { return ::WaitForSingleObject(process.handle, 0) == WAIT_TIMEOUT; }

std::vector<HWND> RunnerWindows()
{
    std::vector<HWND> windows;
    HWND window = nullptr;
    // Each call continues behind the window found last; starting from null again would find the
    // same one forever. With no parent given the search covers top-level windows of every process,
    // which is why RunnerWindowOf compares process ids.
    while ((window = ::FindWindowExW(nullptr, window, kClass, nullptr)) != nullptr) {
        windows.push_back(window);
    }
    return windows;
}

HWND RunnerWindowOf(const Process& process)
{
    for (HWND window : RunnerWindows()) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(window, &pid);
        if (pid == process.pid) {
            return window;
        }
    }
    return nullptr;
}

bool IsMarked(HWND window) { return ::GetPropW(window, kProperty) == reinterpret_cast<HANDLE>(1); }

// The main window once the first instance has marked it.
HWND WaitMarkedWindow(const Process& process)
{
    // Each poll looks the window up anew, so a window seen before it was marked is checked again.
    // The result of WaitFor is left aside because the Check below repeats the condition.
    HWND found = nullptr;
    WaitFor([&] {
        found = RunnerWindowOf(process);
        return found != nullptr && IsMarked(found);
    });
    Check(found != nullptr && IsMarked(found), "the main window exists and carries the property");
    return found;
}

std::vector<std::string> ReadLog(const Process& process)
{
    std::vector<std::string> lines;
    // Sharing for writing lets the log be opened while the program still has it open to add lines.
    HANDLE file = ::CreateFileW(process.log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return lines;
    }
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
        text.append(buffer, read);
    }
    ::CloseHandle(file);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // On a last line without a newline, end is npos and the huge length is clipped to the
        // text's end. "a\nb" gives a and b, and "a\n" gives just a.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// Finds the first line that matches as a whole, or -1. The position doubles as a point in time:
// comparing two of them tells which was logged first.
int IndexOf(const std::vector<std::string>& lines, const std::string& line)
{
    const auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
}

bool LogHas(const Process& process, const std::string& line) { return IndexOf(ReadLog(process), line) >= 0; }

// For lines that can appear more than once: a scenario takes the count before an action and waits
// for it to grow.
int CountOf(const Process& process, const std::string& line)
{
    const std::vector<std::string> lines = ReadLog(process);
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

bool LogHasPrefix(const Process& process, const std::string& prefix)
{
    for (const std::string& line : ReadLog(process)) {
        // Searching backwards from position 0 can match only at the start of the line.
        if (line.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// What the stand-in engine saw as the process ended, after the host's entry point returned: an
// abandoned mutex or class would vanish with the process, so it is looked at from inside.
void ExpectCleanEnd(const Process& process)
{
    // Call this after WaitExit has seen the end: these lines are written while the process shuts
    // down, so an earlier look could miss them.
    Check(LogHas(process, "exit mutex closed"), "the host released and closed the mutex before it ended");
    Check(LogHas(process, "exit class unregistered"), "the host unregistered the window class before it ended");
}

// WM_CLOSE is posted, not sent, so a program that hangs cannot block the driver; the wait for its
// exit then runs out and fails the check.
void CloseAndExpectZero(const Process& process, HWND window)
{
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    const auto code = WaitExit(process);
    // Must stay ahead of the next check, which reads the code without asking whether there is one.
    Check(code.has_value(), "closing the window ends the program");
    Check(*code == 0, "closing the window gives exit code 0, got " + std::to_string(*code));
    ExpectCleanEnd(process);
}

// Probes by creating the mutex: the name already exists as long as any process holds a handle to
// it, owned or not. The probe's own handle is closed at once, or the next start of the program
// would take the driver for a first instance.
bool MutexIsFree()
{
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, kMutex);
    // Read directly after the creation, before another call can replace the error.
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    if (mutex != nullptr) {
        ::CloseHandle(mutex);
    }
    return mutex != nullptr && !existed;
}

// Writes the per-user theme value, or deletes it when there is none. The setting stays for later
// scenarios, so one that depends on it sets it before its Launch.
void SetLightTheme(std::optional<DWORD> value)
{
    if (value) {
        ::RegSetKeyValueW(HKEY_CURRENT_USER, kThemeKey, L"AppsUseLightTheme", REG_DWORD, &*value, sizeof(DWORD));
    } else {
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kThemeKey, L"AppsUseLightTheme");
    }
}

// A hold that a scenario lifts. The event is manual-reset and starts unset; after Set it stays
// signalled, so a program that begins to wait late still passes. Create it before Launch, which
// passes on its name.
struct NamedEvent {
    explicit NamedEvent(const std::wstring& name)
        : name(name), handle(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()))
    {
    }
    ~NamedEvent() { ::CloseHandle(handle); }
    void Set() { ::SetEvent(handle); }
    std::wstring name;
    HANDLE handle;
};

bool RectIs(HWND window, int x, int y, int width, int height)
{
    RECT r{};
    ::GetWindowRect(window, &r);
    // Right and bottom lie just outside the window, so plain differences give the size: 10 to 1290
    // is a width of 1280. The values are physical pixels because wmain makes the driver DPI-aware.
    return r.left == x && r.top == y && r.right - r.left == width && r.bottom - r.top == height;
}

std::string RectText(HWND window)
{
    RECT r{};
    ::GetWindowRect(window, &r);
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ") " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

// Compares the first child with the client area in screen coordinates. The client rectangle starts
// at (0,0), so its right and bottom are already the size, while its place on the screen has to
// come from ClientToScreen.
bool ChildFillsClient(HWND window)
{
    HWND child = ::GetWindow(window, GW_CHILD);
    if (child == nullptr || ::GetParent(child) != window) {
        return false;
    }
    RECT client{};
    RECT childRect{};
    ::GetClientRect(window, &client);
    ::GetWindowRect(child, &childRect);
    POINT origin{0, 0};
    ::ClientToScreen(window, &origin);
    return childRect.left == origin.x && childRect.top == origin.y &&
           childRect.right - childRect.left == client.right && childRect.bottom - childRect.top == client.bottom;
}

// The overlapped-window style: caption, system menu, sizing frame, minimise and maximise boxes.
bool HasMainWindowStyle(HWND window)
{
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
    // WS_OVERLAPPEDWINDOW is several bits together. Comparing with the whole mask demands every
    // one of them; a test for non-zero would pass with a caption alone.
    return (style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW && (style & WS_CHILD) == 0;
}

// Waits until the window has handled every message posted to it before this call: the
// stand-in engine's hook logs the command it is sent last.
bool MessagesHandled(const Process& process, HWND window)
{
    // Works because posted messages are taken in the order they were posted: once the marker is
    // logged, earlier posts are done. Scenarios use it before checking that something did not
    // happen, where a plain wait would prove nothing.
    static const UINT command = ::RegisterWindowMessageW(L"corvanta.standin.command");
    static int marker = 0;
    // A new number for each call, so the line of an earlier marker in the same log cannot end this
    // wait too soon.
    const int mine = ++marker;
    ::PostMessageW(window, command, 3, mine);
    return WaitFor([&] { return LogHas(process, "command marker " + std::to_string(mine)); });
}

// A new console for the driver and the programs it starts; the driver's own output stays where
// it was.
void MakeConsole()
{
    // AllocConsole replaces the standard handles with those of the new console, so the old ones
    // are kept here and put back; otherwise the PASS and FAIL lines would leave the pipe.
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    ::AllocConsole();
    ::SetStdHandle(STD_OUTPUT_HANDLE, out);
    ::SetStdHandle(STD_ERROR_HANDLE, err);
}

// --- scenarios ---------------------------------------------------------------------------------

void ResourcesOfTheProgram()
{
    // This scenario reads the file alone and never starts the program.
    const std::wstring exe = g_programDir + L"\\corvanta_app.exe";
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    Check(size > 0, "the program has a version resource");
    std::vector<char> data(size);
    Check(::GetFileVersionInfoW(exe.c_str(), 0, size, data.data()), "the version resource reads");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    Check(::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length), "fixed version info");
    // Each half packs two 16-bit parts, and MAKELONG takes the low one first: MAKELONG(1, 0) is
    // 0.1 and MAKELONG(4, 3) is 3.4, together 0.1.3.4.
    Check(fixed->dwFileVersionMS == MAKELONG(1, 0) && fixed->dwFileVersionLS == MAKELONG(4, 3), "file version 0.1.3.4");
    Check(fixed->dwProductVersionMS == MAKELONG(1, 0) && fixed->dwProductVersionLS == MAKELONG(4, 3),
          "product version 0.1.3.4");
    const struct {
        const wchar_t* field;
        const wchar_t* value;
    } texts[] = {{L"FileVersion", L"0.1.3+4"},
                 {L"ProductVersion", L"0.1.3+4"},
                 {L"FileDescription", L"corvanta_app"},
                 {L"InternalName", L"corvanta_app"},
                 {L"OriginalFilename", L"corvanta_app.exe"},
                 {L"ProductName", L"corvanta_app"}};
    for (const auto& t : texts) {
        wchar_t* value = nullptr;
        // The text block is named by language id and code page in hex: 0409, then 04e4, which is
        // 1252. Another language or code page in the resource makes the lookup fail.
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904e4\\") + t.field;
        const bool found = ::VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &length);
        Check(found && std::wstring(value) == t.value, "version text " + Narrow(t.field));
    }

    // Mapped as data, so none of the program's code runs and its imports are not loaded.
    HMODULE module = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    Check(module != nullptr, "the program loads as a resource file");
    HRSRC group = ::FindResourceW(module, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
    Check(group != nullptr, "icon group 101 exists");
    const auto* bytes = static_cast<const BYTE*>(::LockResource(::LoadResource(module, group)));
    // The group starts with three 16-bit values, the third being the number of images. Entries of
    // 14 bytes follow from offset 6 and begin with the width, so the width of entry 2 is at byte
    // 34.
    const WORD count = *reinterpret_cast<const WORD*>(bytes + 4);
    std::set<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        const BYTE width = bytes[6 + i * 14];
        // The width is a single byte, so 256 is stored as 0. The set also folds images of the same
        // size into one.
        sizes.insert(width == 0 ? 256 : width);
    }
    Check(sizes == std::set<int>{16, 32, 48, 64, 128, 256}, "icon group 101 holds 16 to 256 px images");

    HRSRC manifest = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    Check(manifest != nullptr, "the program has a manifest");
    // Resource data has no terminator, so the length has to come from the resource itself.
    const std::string text(static_cast<const char*>(::LockResource(::LoadResource(module, manifest))),
                           ::SizeofResource(module, manifest));
    Check(text.find("level=\"asInvoker\"") != std::string::npos, "manifest: runs as invoker");
    Check(text.find(">PerMonitorV2<") != std::string::npos, "manifest: per-monitor DPI v2");
    Check(text.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}") != std::string::npos, "manifest: Windows 10");
    ::FreeLibrary(module);
}

void FirstStartHostsTheEngine()
{
    SetLightTheme(0);
    // Holds back the first frame, which keeps the program in the state between start and display
    // until the checks on the hidden window are done.
    NamedEvent frame(L"corvanta_test_frame");
    // The arguments cover a space, non-ASCII letters, a character outside the basic plane and a
    // lone surrogate. The last has no UTF-8 form and is expected as an empty argument, so there
    // are still five.
    const Process app = Launch({L"plain", L"中文 参数", L"ünïcödé", std::wstring(L"x\xD800y"), L"emoji\U0001F600"},
                               {{L"CORVANTA_STANDIN_HOLD_FRAME", frame.name}});
    HWND window = WaitMarkedWindow(app);

    // The window can be hidden simply because the start is not that far yet. Waiting for this line
    // first gives the next check its meaning.
    Check(WaitFor([&] { return LogHas(app, "next frame callback"); }), "the host asks for the next frame");
    Check(!::IsWindowVisible(window), "the window stays hidden before the first frame");
    Check(RectIs(window, 10, 10, 1280, 720), "window at (10,10) 1280x720 at 96 DPI, got " + RectText(window));

    RECT client{};
    ::GetClientRect(window, &client);
    const std::vector<std::string> lines = ReadLog(app);
    Check(IndexOf(lines, "controller create " + std::to_string(client.right) + "x" + std::to_string(client.bottom)) >=
              0,
          "the view controller gets the client size");
    Check(IndexOf(lines, "project assets=data\\assets icu=data\\icudtl.dat library=data\\app.so "
                         "entrypoint=corvanta_app_main") >= 0,
          "the engine project names the data folder and the default entry point");
    Check(IndexOf(lines, "apartment single-threaded") >= 0, "the engine starts in a single-threaded COM apartment");
    const int first = IndexOf(lines, "arguments 5");
    Check(first >= 0, "five entry-point arguments");
    const std::vector<std::string> expected = {"argument [plain]", "argument [中文 参数]", "argument [ünïcödé]",
                                               "argument []", "argument [emoji\xF0\x9F\x98\x80]"};
    for (size_t i = 0; i < expected.size(); ++i) {
        // The bounds test comes first, so a log that ends early fails the check and is not read
        // past its end. Argument 0 is expected on the line right after the count.
        Check(first + 1 + static_cast<int>(i) < static_cast<int>(lines.size()) && lines[first + 1 + i] == expected[i],
              "entry-point argument " + std::to_string(i) + " is " + expected[i]);
    }
    const std::vector<std::string> order = {
        "registrar AudioPlayerPlugin", "plugin audio_player registrar=AudioPlayerPlugin",
        "registrar UrlLauncherPlugin", "plugin url_launcher registrar=UrlLauncherPlugin",
        "registrar VideoPlayerPlugin", "plugin video_player registrar=VideoPlayerPlugin",
        "next frame callback",         "force redraw"};
    int previous = -1;
    for (const std::string& line : order) {
        const int at = IndexOf(lines, line);
        // Each line has to come later than the one before. A missing line gives -1, which is never
        // greater than previous, so it fails as well, even at the first entry.
        Check(at > previous, "in order: " + line);
        previous = at;
    }
    Check(IndexOf(lines, "dwm attribute=20 value=1 size=4") >= 0, "AppsUseLightTheme 0 asks for a dark title bar");
    Check(IndexOf(lines, "frame") < 0, "no frame yet");
    Check(IndexOf(lines, "console attached") >= 0, "started from a console, the program uses that console");
    Check(IndexOf(lines, "resync output streams") < 0, "no console of its own without a debugger");

    frame.Set();
    Check(WaitFor([&] { return ::IsWindowVisible(window) != FALSE; }), "the first frame shows the window");
    Check(LogHas(app, "frame") && !::IsIconic(window), "shown in its normal state at the first frame");
    Check(HasMainWindowStyle(window), "the main window has a caption, system menu, sizing frame, minimise and "
                                      "maximise boxes");
    Check(WaitFor([&] { return ::GetForegroundWindow() == window; }), "the window is active after its first frame");
    Check(ChildFillsClient(window), "the engine's view is the child filling the client area");

    ::SetWindowPos(window, nullptr, 0, 0, 1000, 600, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Check(WaitFor([&] { return ChildFillsClient(window); }), "the view follows a resize");

    // The registry value changes before the message is posted, because the program is expected to
    // read it when it handles the message.
    SetLightTheme(1);
    ::PostMessageW(window, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    Check(WaitFor([&] { return LogHas(app, "dwm attribute=20 value=0 size=4"); }),
          "a colourisation change applies the light theme");

    // Sent, not posted: when the call returns, the window has handled the message and the log can
    // be read without polling. The limit of 5 seconds keeps a hanging program from blocking the
    // driver.
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutW(window, WM_FONTCHANGE, 0, 0, SMTO_BLOCK, 5000, &answer);
    const std::vector<std::string> afterFont = ReadLog(app);
    const int hook = IndexOf(afterFont, "hook font change");
    Check(hook >= 0 && IndexOf(afterFont, "reload fonts") > hook, "WM_FONTCHANGE: engine hook, then font reload");

    const UINT command = ::RegisterWindowMessageW(L"corvanta.standin.command");
    // Reset before each send, so a call that times out leaves 0 and fails the check, not the
    // answer of the send before.
    answer = 0;
    ::SendMessageTimeoutW(window, command, 1, 0, SMTO_BLOCK, 5000, &answer);
    Check(answer == 7, "a message the engine handles returns the engine's result");
    Check(RectIs(window, 200, 100, 1500, 900),
          "WM_DPICHANGED moves to the suggested rectangle, got " + RectText(window));

    answer = 0;
    ::SendMessageTimeoutW(window, command, 2, 0, SMTO_BLOCK, 5000, &answer);
    Check(answer == 1, "the window class has the program's icon 101");

    CloseAndExpectZero(app, window);
    Check(LogHas(app, "controller destroy"), "closing releases the engine");
    Check(MutexIsFree(), "the mutex is gone after the program ended");
    Check(RunnerWindows().empty(), "no window is left");
}

void MissingThemeValueChangesNothing()
{
    SetLightTheme(std::nullopt);
    const Process app = Launch({}, {}, false, true);
    HWND window = WaitMarkedWindow(app);
    Check(WaitFor([&] { return ::IsWindowVisible(window) != FALSE; }), "the window shows");
    Check(!LogHasPrefix(app, "dwm "), "no title-bar attribute without the registry value");
    Check(LogHas(app, "console none"), "started without a console or debugger, no console is made");
    ::PostMessageW(window, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    // Both lines are missing from the log until the message is handled, so without this step the
    // next check would pass even if the program did react.
    Check(MessagesHandled(app, window), "the window handles the colourisation change");
    Check(!LogHasPrefix(app, "dwm "), "nor at a colourisation change");
    CloseAndExpectZero(app, window);
}

void SecondStartWakesMinimisedWindow()
{
    SetLightTheme(std::nullopt);
    const Process first = Launch({});
    HWND window = WaitMarkedWindow(first);
    Check(WaitFor([&] { return ::IsWindowVisible(window) != FALSE; }), "the first window shows");
    ::ShowWindow(window, SW_MINIMIZE);
    Check(WaitFor([&] { return ::IsIconic(window) != FALSE; }), "the first window is minimised");
    // The view may already have had the focus at its first showing, so only a higher count proves
    // that the wake gave it back.
    const int focusedBefore = CountOf(first, "view focus");

    const Process second = Launch({L"again"});
    const auto code = WaitExit(second);
    Check(code.has_value() && *code == 0, "the second start exits with code 0");
    Check(ReadLog(second).empty(), "the second start never started an engine or a window");
    Check(WaitFor([&] { return !::IsIconic(window) && ::IsWindowVisible(window); }), "the first window is restored");
    Check(LogHas(first, "hook wake"), "the engine's hook saw the wake message first");
    Check(WaitFor([&] { return ::GetForegroundWindow() == window; }), "the first window is in front");
    Check(WaitFor([&] { return CountOf(first, "view focus") > focusedBefore; }),
          "activation gives the engine's view the focus again");
    Check(RunnerWindows().size() == 1, "still one main window");
    CloseAndExpectZero(first, window);
}

void WakeTakenByTheEngineLeavesTheWindow()
{
    const Process first = Launch({}, {{L"CORVANTA_STANDIN_TAKE_WAKE", L"1"}});
    HWND window = WaitMarkedWindow(first);
    Check(WaitFor([&] { return ::IsWindowVisible(window) != FALSE; }), "the first window shows");
    ::ShowWindow(window, SW_MINIMIZE);
    Check(WaitFor([&] { return ::IsIconic(window) != FALSE; }), "the first window is minimised");
    const Process second = Launch({});
    const auto code = WaitExit(second);
    Check(code.has_value() && *code == 0, "the second start exits with code 0");
    Check(WaitFor([&] { return LogHas(first, "hook wake taken"); }), "the engine took the wake message");
    // The window was minimised before the wake too. Only after the wake is fully handled does its
    // staying minimised show that the host left it alone.
    Check(MessagesHandled(first, window), "the window has handled the wake message");
    Check(::IsIconic(window), "a wake message the engine handled does not restore the window");
    CloseAndExpectZero(first, window);
}

void SecondStartFindsUnmarkedWindow()
{
    // Keeps the first instance inside the creation of its engine view, after its window exists but
    // before it is marked. The second start runs to its end within that gap.
    NamedEvent create(L"corvanta_test_create");
    const Process first = Launch({}, {{L"CORVANTA_STANDIN_HOLD_CREATE", create.name}});
    HWND window = nullptr;
    Check(WaitFor([&] {
              window = RunnerWindowOf(first);
              return window != nullptr && LogHasPrefix(first, "controller create");
          }),
          "the first instance's window exists while its engine starts");
    wchar_t title[64] = {};
    ::GetWindowTextW(window, title, 64);
    Check(std::wstring(title) == kTitle, "titled Corvanta");
    Check(!IsMarked(window) && !::IsWindowVisible(window), "not yet marked and still hidden");

    const Process second = Launch({});
    const auto code = WaitExit(second);
    Check(code.has_value() && *code == 0, "the second start exits with code 0");
    Check(ReadLog(second).empty(), "the second start opened nothing");

    create.Set();
    Check(WaitFor([&] { return IsMarked(window); }), "the first instance marks its window");
    // Looked for only after the release: the second start had ended while the first instance was
    // still held, so its message could wait in the queue.
    Check(WaitFor([&] { return LogHas(first, "hook wake"); }), "the wake message reached the first instance");
    Check(WaitFor([&] { return ::IsWindowVisible(window) != FALSE; }), "the woken window is shown");
    CloseAndExpectZero(first, window);
}

void NoWindowFoundExitsQuietly()
{
    // The driver plays a first instance that owns the mutex but has no window yet.
    HANDLE mutex = ::CreateMutexW(nullptr, TRUE, kMutex);
    Check(mutex != nullptr && ::GetLastError() != ERROR_ALREADY_EXISTS, "the test holds the mutex");
    const Process app = Launch({});
    const auto code = WaitExit(app);
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
    // Checked only now that the mutex is given back: a throw before that would leave it with the
    // driver, and later starts would take themselves for second instances.
    Check(code.has_value() && *code == 0, "a start that finds no window exits with code 0");
    Check(ReadLog(app).empty(), "and starts nothing");
    Check(RunnerWindows().empty(), "no window was made");
}

void SimultaneousStartsLeaveOneInstance()
{
    constexpr int kStarts = 6;
    std::vector<Process> processes;
    for (int i = 0; i < kStarts; ++i) {
        // All processes are created first and resumed in one go, so that they reach the mutex as
        // close together as possible. Started one by one, the first could be finished before the
        // next begins.
        processes.push_back(Launch({}, {}, true));
    }
    for (Process& p : processes) {
        ::ResumeThread(p.suspendedThread);
        ::CloseHandle(p.suspendedThread);
        p.suspendedThread = nullptr;
    }
    auto running = [&] {
        return std::count_if(processes.begin(), processes.end(), [](const Process& p) { return IsRunning(p); });
    };
    // Zero running instances would also satisfy this wait; the search for a survivor below tells
    // that case apart.
    Check(WaitFor([&] { return running() <= 1; }), "all but one start end");
    const auto survivor =
        std::find_if(processes.begin(), processes.end(), [](const Process& p) { return IsRunning(p); });
    Check(survivor != processes.end(), "one instance keeps running");
    // Once it has opened and marked its window it is past every single-instance step.
    HWND window = WaitMarkedWindow(*survivor);
    Check(MessagesHandled(*survivor, window), "the instance runs its message loop");
    Check(running() == 1, "exactly one instance keeps running");
    for (const Process& p : processes) {
        if (!IsRunning(p)) {
            // This process has already ended, so a timeout of 0 is enough to fetch its code.
            const auto code = WaitExit(p, 0);
            Check(code.has_value() && *code == 0, "the other starts exit with code 0");
        }
    }
    int marked = 0;
    for (HWND w : RunnerWindows()) {
        marked += IsMarked(w) ? 1 : 0;
    }
    Check(marked == 1 && RunnerWindows().size() == 1, "exactly one marked main window");
    CloseAndExpectZero(*survivor, window);
}

void EngineFailureExitsWithOne(const wchar_t* mode)
{
    const Process app = Launch({}, {{L"CORVANTA_STANDIN_FAIL", mode}});
    const auto code = WaitExit(app);
    Check(code.has_value() && *code == 1, "a failing engine gives exit code 1");
    Check(RunnerWindows().empty(), "no window is left");
    Check(MutexIsFree(), "the mutex is released");
    const std::vector<std::string> lines = ReadLog(app);
    Check(IndexOf(lines, "controller create 0x0") < 0, "the engine was asked for a view");
    Check(!LogHasPrefix(app, "plugin "), "no plugin was registered");
    // In this mode there is no controller at all, so there is nothing whose release could be
    // logged.
    if (std::wstring(mode) != L"null") {
        Check(IndexOf(lines, "controller destroy") >= 0, "the broken controller was released");
    }
    ExpectCleanEnd(app);
    // The next start works normally.
    const Process next = Launch({});
    HWND window = WaitMarkedWindow(next);
    CloseAndExpectZero(next, window);
}

// The expected window in physical pixels. The order of the fields is that of the command line,
// which wmain relies on when it fills them.
struct Geometry {
    int dpi;
    int x;
    int y;
    int width;
    int height;
};

void WindowAtDpi(const Geometry& expected)
{
    const Process app = Launch({});
    HWND window = WaitMarkedWindow(app);
    Check(LogHas(app, "dpi " + std::to_string(expected.dpi)),
          "the engine reports " + std::to_string(expected.dpi) + " DPI");
    Check(RectIs(window, expected.x, expected.y, expected.width, expected.height),
          "window at (" + std::to_string(expected.x) + "," + std::to_string(expected.y) + ") " +
              std::to_string(expected.width) + "x" + std::to_string(expected.height) + ", got " + RectText(window));
    Check(WaitFor([&] { return ::IsWindowVisible(window) != FALSE; }), "the window shows");
    CloseAndExpectZero(app, window);
}

int g_failures = 0;

// Runs one scenario and cleans up after it whether it passed or failed, so that scenarios stay
// independent. This matters because the program allows one instance: a survivor would turn the
// next scenario's first start into a second one.
void Run(const char* name, const std::function<void()>& scenario)
{
    const ULONGLONG start = ::GetTickCount64();
    try {
        scenario();
        std::printf("PASS %s (%llu ms)\n", name, ::GetTickCount64() - start);
    } catch (const CheckFailed& failure) {
        ++g_failures;
        std::printf("FAIL %s: %s\n", name, failure.what.c_str());
    }
    // Flushed each time, since output to a pipe is buffered and would be lost if the driver itself
    // were ended.
    std::fflush(stdout);
    // Nothing a scenario started outlives it.
    for (const Process& p : g_launched) {
        // Ending a process is not immediate, so the wait lets its window and mutex vanish before
        // the next scenario looks for them.
        if (IsRunning(p)) {
            ::TerminateProcess(p.handle, 99);
            ::WaitForSingleObject(p.handle, 5000);
        }
        ::CloseHandle(p.handle);
    }
    // The handles are closed by now; a kept entry would be closed again after the next scenario.
    g_launched.clear();
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Handled before anything else, so the go-between neither makes a console nor runs scenarios.
    if (argc >= 2 && std::wstring(argv[1]) == L"--spawn") {
        // The go-between of Launch(withoutConsole): starts the command line after "--spawn"
        // and gives the new process id as its exit code.
        std::wstring commandLine = ::GetCommandLineW();
        // Cut from the raw command line, since argv has already lost the quotes. The 8 is the
        // length of the marker with its space: from host_driver.exe --spawn "app.exe" again, the
        // rest is "app.exe" again.
        commandLine = commandLine.substr(commandLine.find(L"--spawn ") + 8);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &info)) {
            // Launch cannot open process id 0 and so reports a failed start.
            return 0;
        }
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
        return static_cast<int>(info.dwProcessId);
    }
    if (argc < 3) {
        std::printf("usage: host_driver <log folder> dpi96 | dpi <value> <x> <y> <width> <height>\n");
        // Far above the 11 scenarios there are, so it cannot be mistaken for a number of failures.
        return 100;
    }
    // Physical pixels, whatever the DPI.
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    // Looked up at run time, so the driver also starts where user32 lacks the function. It has to
    // come before the first window is measured, or Windows may report scaled coordinates.
    if (auto set = reinterpret_cast<SetContextFn>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")))) {
        set(reinterpret_cast<HANDLE>(-4));
    }
    // The program is started from a console in the scenarios; under Wine with piped output the
    // driver's console is only a stand-in that children cannot attach to, so it makes a real
    // one (its own output stays on the pipe it was given).
    DWORD consoleProcesses[4];
    // Zero means the call failed for want of a usable console. More than four attached processes
    // would still give a non-zero count, so the small array is enough.
    if (::GetConsoleProcessList(consoleProcesses, 4) == 0) {
        ::FreeConsole();
        // A process can have one console at a time, so the old one has to be let go first or the
        // new one cannot be made.
        MakeConsole();
    }
    wchar_t path[MAX_PATH];
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    g_programDir = path;
    // Cuts at the last backslash: C:\t\host_driver.exe becomes C:\t, the folder where the program
    // is expected too.
    g_programDir.resize(g_programDir.find_last_of(L'\\'));
    g_logDir = argv[1];
    const std::wstring mode = argv[2];

    // Eight counts this program, the log folder, the mode and the five numbers.
    if (mode == L"dpi" && argc == 8) {
        // dpi <value> <x> <y> <width> <height>: the expected window, in pixels.
        const Geometry expected{_wtoi(argv[3]), _wtoi(argv[4]), _wtoi(argv[5]), _wtoi(argv[6]), _wtoi(argv[7])};
        // Written before WindowAtDpi starts the program, which has to find the value at its start.
        // It stays in the registry after this run.
        const DWORD dpi = static_cast<DWORD>(expected.dpi);
        ::RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &dpi, sizeof(dpi));
        const std::string name = "window at " + std::to_string(expected.dpi) + " DPI";
        Run(name.c_str(), [&] { WindowAtDpi(expected); });
    } else {
        Run("resources of the program", ResourcesOfTheProgram);
        Run("first start hosts the engine", FirstStartHostsTheEngine);
        Run("missing theme value changes nothing", MissingThemeValueChangesNothing);
        Run("second start wakes the minimised window", SecondStartWakesMinimisedWindow);
        Run("wake taken by the engine leaves the window", WakeTakenByTheEngineLeavesTheWindow);
        Run("second start finds the unmarked window", SecondStartFindsUnmarkedWindow);
        Run("no window found exits quietly", NoWindowFoundExitsQuietly);
        Run("simultaneous starts leave one instance", SimultaneousStartsLeaveOneInstance);
        Run("engine failure: no controller", [] { EngineFailureExitsWithOne(L"null"); });
        Run("engine failure: no engine", [] { EngineFailureExitsWithOne(L"noengine"); });
        Run("engine failure: no view", [] { EngineFailureExitsWithOne(L"noview"); });
    }
    std::printf("%d failed\n", g_failures);
    return g_failures;
}
