// corvanta_app: the Windows program the user starts.
#include <windows.h>

#include <objbase.h>

#include <memory>
#include <string>
#include <vector>

#include "corvanta_engine.h"
#include "engine_host_window.h"
#include "single_instance.h"
#include "utils.h"

namespace {

CvEngineProjectRef BuildEngineProject(const std::vector<std::string>& arguments)
{
    CvEngineProjectRef project =
        CvEngineProjectCreate("data\\" CV_ENGINE_ASSET_BUNDLE_DIR, "data\\icudtl.dat", "data\\app.so");
    CvEngineProjectSetEntrypoint(project, nullptr);
    // These pointers borrow from arguments, so they hold only while those strings are neither
    // changed nor destroyed.
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    CvEngineProjectSetEntrypointArguments(project, static_cast<int>(argv.size()), argv.data());
    return project;
}

// The calling thread must own the mutex, as ReleaseMutex fails on any other thread; here it is the
// thread that created it in EnsureSingleInstance.
void ReleaseInstanceMutex(HANDLE mutex)
{
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
}

}  // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int)
{
    // A start from a terminal reuses that terminal's console; a new one is made only when there is
    // none to attach to and a debugger is present.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) {
        AttachDebugConsole();
    }

    // Comes before any engine or window work, so a later start ends here after trying to wake the
    // first. A mutex that cannot be created also gives null and ends the program the same way.
    HANDLE mutex = EnsureSingleInstance();
    if (mutex == nullptr) {
        return EXIT_SUCCESS;
    }

    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    CvEngineProjectRef project = BuildEngineProject(CommandLineArgsUtf8());
    auto window = std::make_unique<EngineHostWindow>(project);
    CvEngineProjectDestroy(project);

    if (!window->OpenWindow(kMainWindowTitle, {10, 10}, {1280, 720})) {
        ReleaseInstanceMutex(mutex);
        window.reset();
        return EXIT_FAILURE;
    }
    ::SetPropW(window->WindowHandle(), kMainWindowProperty, reinterpret_cast<HANDLE>(1));
    // Set only after a successful open, so a window torn down by a failed one posts no quit
    // message.
    window->EnableQuitOnClose(true);

    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; testing for more than 0 ends the loop
    // on both.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }

    // Leave only an apartment we entered; a failed entry must not undo somebody else's.
    if (SUCCEEDED(com)) {
        ::CoUninitialize();
    }
    ReleaseInstanceMutex(mutex);
    window.reset();
    return EXIT_SUCCESS;
}
