// Test-only corvanta_engine.dll: a plain child window in place of the engine's view. It records
// what the host asks of it and can be steered through environment variables:
//   CORVANTA_STANDIN_FAIL=null|noengine|noview  the view controller comes back broken
//   CORVANTA_STANDIN_HOLD_CREATE=<event>        creation waits until that named event is set
//   CORVANTA_STANDIN_HOLD_FRAME=<event>         the first frame waits until that named event is set
//   CORVANTA_STANDIN_TAKE_WAKE=1                the window hook handles the wake message itself
// Once a view controller was asked for, it also records the COM apartment of the thread that asks,
// and at process exit (after the host's entry point returned) whether the single-instance mutex
// and the main window class are still there.
// The registered message "corvanta.standin.command" sent to the main window runs a command in
// the host process: wparam 1 sends the window WM_DPICHANGED for 144 DPI with a suggested
// rectangle (left, top) = (200, 100), 1500 x 900. The hook answers it with 7. Posted with
// wparam 3, it logs "command marker <lparam>": a test sees that every message it posted before
// has been handled.
#define CORVANTA_ENGINE_BUILD
#include "corvanta_engine.h"

#include <windows.h>

#include <objbase.h>
#include <shellscalingapi.h>

#include <map>
#include <string>
#include <vector>

#include "standin_log.h"
#include "standin_registrar.h"

// Keeps its own copies of all the strings, so the caller's buffers may go away once a setter has
// returned.
struct CvEngineProject_ {
    std::string assets;
    std::string icuData;
    std::string appLibrary;
    std::string entrypoint;
    std::vector<std::string> arguments;
};

struct CvEngine_ {
    CvNextFrameCallback nextFrame = nullptr;
    void* nextFrameData = nullptr;
    // The registrars sit in a map because its elements never move: a pointer handed out for one
    // plug-in stays valid while others are added, until the engine is deleted.
    std::map<std::string, CvPluginRegistrar_> registrars;
    HWND frameWindow = nullptr;  // the view, which drives the frame timer
};

struct CvView_ {
    HWND window = nullptr;
};

// Owns both parts. Either may be null, depending on CORVANTA_STANDIN_FAIL.
struct CvViewController_ {
    CvEngine_* engine = nullptr;
    CvView_* view = nullptr;
};

namespace {

constexpr UINT_PTR kFrameTimer = 1;
constexpr wchar_t kViewClass[] = L"CorvantaStandinView";

// The engine whose next frame is still due. CvEngineSetNextFrameCallback fills this single slot;
// the timer empties it when it delivers the frame, and CvViewControllerDestroy when that engine
// goes away first.
CvEngine_* g_frameEngine = nullptr;
// Never reset, so the exit lines are logged even if the controller was refused or destroyed long
// before.
bool g_controllerAsked = false;

const char* ApartmentOfThisThread()
{
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    // The call fails on a thread that has not initialised COM, which is logged as "none".
    if (FAILED(::CoGetApartmentType(&type, &qualifier))) {
        return "none";
    }
    switch (type) {
    case APTTYPE_STA:
    case APTTYPE_MAINSTA: return "single-threaded";
    case APTTYPE_MTA: return "multi-threaded";
    default: return "other";
    }
}

// Runs while the process ends: the host's entry point has returned, the process still exists.
void RecordWhatOutlivesTheHost()
{
    // Opening never creates the mutex, so a handle proves that somebody still holds one open. It
    // is closed again below.
    HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, L"Local\\com.dravoni.corvanta.single_instance");
    StandinLog("exit mutex %s", mutex != nullptr ? "still open" : "closed");
    if (mutex != nullptr) {
        ::CloseHandle(mutex);
    }
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    // Window classes are looked up per module. The null module name gives the executable, not this
    // DLL.
    const bool registered =
        ::GetClassInfoExW(::GetModuleHandleW(nullptr), L"CORVANTA_RUNNER_WINDOW", &windowClass) != FALSE;
    StandinLog("exit class %s", registered ? "still registered" : "unregistered");
}

std::wstring Wide(const std::string& text)
{
    // UTF-16 never needs more units than UTF-8 has bytes, so this size always suffices. The length
    // -1 makes the count include the terminator: "abc" gets 4 units, n is 4, and the resize leaves
    // 3. A failed conversion gives an empty string.
    std::wstring wide(text.size() + 1, L'\0');
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    wide.resize(n > 0 ? n - 1 : 0);
    return wide;
}

// True when the named event is unset or signalled within the time.
bool WaitForNamedEvent(const std::string& name, DWORD timeoutMs)
{
    if (name.empty()) {
        return true;
    }
    HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, Wide(name).c_str());
    // An event that cannot be opened counts as no hold, so a name nobody created does not block
    // the host.
    if (event == nullptr) {
        return true;
    }
    const bool set = ::WaitForSingleObject(event, timeoutMs) == WAIT_OBJECT_0;
    ::CloseHandle(event);
    return set;
}

LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(window, &paint);
        HBRUSH brush = ::CreateSolidBrush(RGB(40, 90, 200));
        ::FillRect(dc, &paint.rcPaint, brush);
        ::DeleteObject(brush);
        ::EndPaint(window, &paint);
        return 0;
    }
    case WM_TIMER:
        if (wparam == kFrameTimer && g_frameEngine != nullptr) {
            // A timeout of 0 only polls. While the event is unset the timer keeps running and asks
            // again at its next tick, so the window's thread is never blocked here.
            if (!WaitForNamedEvent(StandinEnv("CORVANTA_STANDIN_HOLD_FRAME"), 0)) {
                return 0;
            }
            ::KillTimer(window, kFrameTimer);
            CvEngine_* engine = g_frameEngine;
            // The timer, this slot and the callback are all cleared before the call, so a callback
            // that asks for another frame has its new request kept. Each request yields at most
            // one frame.
            g_frameEngine = nullptr;
            if (engine->nextFrame != nullptr) {
                StandinLog("frame");
                CvNextFrameCallback callback = engine->nextFrame;
                engine->nextFrame = nullptr;
                callback(engine->nextFrameData);
            }
        }
        return 0;
    case WM_SETFOCUS: StandinLog("view focus"); return 0;
    default: return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

HWND CreateViewWindow(int width, int height)
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = ViewProc;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kViewClass;
        ::RegisterClassW(&windowClass);
        registered = true;
    }
    // No parent is known yet, so the window starts under HWND_MESSAGE and stays off screen until
    // it is given a real parent.
    return ::CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    // reserved is set when the whole process ends, not on FreeLibrary.
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr && g_controllerAsked) {
        RecordWhatOutlivesTheHost();
    }
    return TRUE;
}

// Null paths become empty strings, since a std::string must not be built from null. The caller
// ends the project with CvEngineProjectDestroy.
CvEngineProjectRef CvEngineProjectCreate(const char* assets_path, const char* icu_data_path,
                                         const char* app_library_path)
{
    auto* project = new CvEngineProject_;
    project->assets = assets_path != nullptr ? assets_path : "";
    project->icuData = icu_data_path != nullptr ? icu_data_path : "";
    project->appLibrary = app_library_path != nullptr ? app_library_path : "";
    project->entrypoint = CV_ENGINE_DEFAULT_ENTRYPOINT;
    return project;
}

// Null and "" both select the default entry point.
void CvEngineProjectSetEntrypoint(CvEngineProjectRef project, const char* entrypoint)
{
    project->entrypoint = entrypoint != nullptr && *entrypoint != '\0' ? entrypoint : CV_ENGINE_DEFAULT_ENTRYPOINT;
}

// Replaces earlier arguments instead of adding to them; argc 0 leaves the list empty.
void CvEngineProjectSetEntrypointArguments(CvEngineProjectRef project, int argc, const char* const* argv)
{
    project->arguments.assign(argv, argv + argc);
}

// The copy shares nothing with its source, and each needs its own destroy call.
CvEngineProjectRef CvEngineProjectCopy(CvEngineProjectRef project) { return new CvEngineProject_(*project); }

void CvEngineProjectDestroy(CvEngineProjectRef project) { delete project; }

// Logs the project and the calling thread's state first, then waits, then applies the requested
// failure, so the log is complete even when the result is broken. The project is only read and
// stays the caller's.
CvViewControllerRef CvViewControllerCreate(int width, int height, CvEngineProjectRef project)
{
    g_controllerAsked = true;
    StandinLog("controller create %dx%d", width, height);
    StandinLog("apartment %s", ApartmentOfThisThread());
    DWORD consoleProcesses[4];
    // The count is 0 only without a console. With more than 4 processes the call returns the
    // number needed, which still reads as attached.
    StandinLog("console %s", ::GetConsoleProcessList(consoleProcesses, 4) > 0 ? "attached" : "none");
    StandinLog("project assets=%s icu=%s library=%s entrypoint=%s", project->assets.c_str(), project->icuData.c_str(),
               project->appLibrary.c_str(), project->entrypoint.c_str());
    StandinLog("arguments %zu", project->arguments.size());
    for (const std::string& argument : project->arguments) {
        StandinLog("argument [%s]", argument.c_str());
    }
    // Blocks the calling thread for at most 20 seconds, then creation goes on regardless.
    if (!WaitForNamedEvent(StandinEnv("CORVANTA_STANDIN_HOLD_CREATE"), 20000)) {
        StandinLog("create hold timed out");
    }
    const std::string fail = StandinEnv("CORVANTA_STANDIN_FAIL");
    if (fail == "null") {
        return nullptr;
    }
    auto* controller = new CvViewController_;
    if (fail != "noengine") {
        controller->engine = new CvEngine_;
    }
    if (fail != "noview") {
        controller->view = new CvView_;
        controller->view->window = CreateViewWindow(width, height);
        if (controller->engine != nullptr) {
            // The frame timer runs on the view's window, so the engine has to know it before a
            // frame is requested.
            controller->engine->frameWindow = controller->view->window;
        }
    }
    return controller;
}

void CvViewControllerDestroy(CvViewControllerRef controller)
{
    StandinLog("controller destroy");
    // The window may already be gone, as Windows destroys child windows along with their parent.
    if (controller->view != nullptr && ::IsWindow(controller->view->window)) {
        ::DestroyWindow(controller->view->window);
    }
    // Drops a frame still due, so that no later timer message reaches the deleted engine.
    if (g_frameEngine == controller->engine) {
        g_frameEngine = nullptr;
    }
    delete controller->view;
    delete controller->engine;
    delete controller;
}

CvEngineRef CvViewControllerGetEngine(CvViewControllerRef controller) { return controller->engine; }

CvViewRef CvViewControllerGetView(CvViewControllerRef controller) { return controller->view; }

void CvViewControllerForceRedraw(CvViewControllerRef controller)
{
    StandinLog("force redraw");
    if (controller->view != nullptr) {
        ::InvalidateRect(controller->view->window, nullptr, FALSE);
    }
}

// True means the message is answered and *result holds the reply. On false, *result is left
// untouched and the message remains the host's to handle.
bool CvViewControllerHandleTopLevelWindowProc(CvViewControllerRef, intptr_t window, unsigned int message,
                                              uintptr_t wparam, intptr_t lparam, intptr_t* result)
{
    // Registering the same name gives the same number in every process of the session, so a test
    // process can send these messages too.
    static const UINT wake = ::RegisterWindowMessageW(L"com.dravoni.corvanta.wake");
    static const UINT command = ::RegisterWindowMessageW(L"corvanta.standin.command");
    if (message == wake) {
        const bool take = StandinEnv("CORVANTA_STANDIN_TAKE_WAKE") == "1";
        StandinLog("hook wake%s", take ? " taken" : "");
        if (take) {
            *result = 0;
            return true;
        }
    } else if (message == command && wparam == 1) {
        StandinLog("command dpi changed");
        // The edges come to 200, 100, 1700, 1000. The rectangle may live on the stack because
        // SendMessageW returns only after the window has handled it.
        RECT suggested{200, 100, 200 + 1500, 100 + 900};
        ::SendMessageW(reinterpret_cast<HWND>(window), WM_DPICHANGED, MAKEWPARAM(144, 144),
                       reinterpret_cast<LPARAM>(&suggested));
        *result = 7;
        return true;
    } else if (message == command && wparam == 3) {
        StandinLog("command marker %lld", static_cast<long long>(lparam));
        *result = 0;
        return true;
    } else if (message == command && wparam == 2) {
        // wparam 2 answers 1 if the window class carries the executable's icon 101, otherwise 0.
        // Comparing handles works because LoadIconW returns the same shared handle for a resource
        // already loaded.
        const auto icon = reinterpret_cast<HICON>(::GetClassLongPtrW(reinterpret_cast<HWND>(window), GCLP_HICON));
        *result = icon != nullptr && icon == ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101)) ? 1 : 0;
        return true;
    } else if (message == WM_FONTCHANGE) {
        // Only noted; the result stays false, so the host still sees the message.
        StandinLog("hook font change");
    }
    return false;
}

intptr_t CvViewGetNativeWindow(CvViewRef view) { return reinterpret_cast<intptr_t>(view->window); }

// A second call before the frame replaces the callback and restarts the 30 ms timer, as the timer
// id is the same.
void CvEngineSetNextFrameCallback(CvEngineRef engine, CvNextFrameCallback callback, void* user_data)
{
    StandinLog("next frame callback");
    engine->nextFrame = callback;
    engine->nextFrameData = user_data;
    g_frameEngine = engine;
    ::SetTimer(engine->frameWindow, kFrameTimer, 30, nullptr);
}

void CvEngineReloadSystemFonts(CvEngineRef) { StandinLog("reload fonts"); }

// The same name always yields the same registrar. The stored name is cut to fit its array and
// always terminated, while the map key keeps the full text.
CvPluginRegistrarRef CvEngineGetPluginRegistrar(CvEngineRef engine, const char* plugin_name)
{
    StandinLog("registrar %s", plugin_name);
    CvPluginRegistrar_& registrar = engine->registrars[plugin_name];
    lstrcpynA(registrar.name, plugin_name, sizeof(registrar.name));
    return &registrar;
}

unsigned int CvGetDpiForMonitor(intptr_t monitor)
{
    UINT dpiX = 96;
    UINT dpiY = 96;
    if (monitor == 0 ||
        FAILED(::GetDpiForMonitor(reinterpret_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &dpiX, &dpiY))) {
        // Monitor 0 or a failed query falls back to 96, the DPI of 100% scaling.
        dpiX = 96;
    }
    StandinLog("dpi %u", dpiX);
    return dpiX;
}

void CvEngineResyncOutputStreams(void) { StandinLog("resync output streams"); }

// Returns at once without dispatching anything, so the frame timer depends on the message loop of
// the thread that owns the view.
int CvEngineRunEventLoop(void) { return 0; }

}  // extern "C"
