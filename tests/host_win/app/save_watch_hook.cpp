// Loaded into the program by app_driver's message hook, for the steps that close the program or
// end the session while a save is under way.
// The registered message "corvanta.test.watch_saves" posted to the main window: from then on
// every replace of a ".json" file (a record or the library index, which Qt's file engine makes
// with MoveFileExW), and every move of one aside (MoveFileW), first sets the named event
// "corvanta.test.save_replacing"; with wparam 1 it then waits until the named event
// "corvanta.test.save_release" is set, so the save is held under way. An open of a ".json" file
// that another program's sharing refuses sets the named event "corvanta.test.open_refused".
// The main window then carries the property "corvanta.test.saves_watched".
// The release of F24 (a key nothing in the program takes), when the program takes it from its
// input, sets the property "corvanta.test.input_taken" on the main window: every key typed
// before it has been taken.
#include <windows.h>

#include <cwchar>

#include "import_redirect.h"

namespace {

using MoveFileExWFn = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
using MoveFileWFn = BOOL(WINAPI*)(LPCWSTR, LPCWSTR);
using CreateFileWFn = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);

MoveFileExWFn g_realMoveFileExW = nullptr;
MoveFileWFn g_realMoveFileW = nullptr;
CreateFileWFn g_realCreateFileW = nullptr;
bool g_holdSaves = false;

bool IsJsonFile(LPCWSTR path)
{
    const size_t length = path != nullptr ? std::wcslen(path) : 0;
    return length >= 5 && ::_wcsicmp(path + length - 5, L".json") == 0;
}

void SetNamedEvent(const wchar_t* name)
{
    if (HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, name)) {
        ::SetEvent(event);
        ::CloseHandle(event);
    }
}

bool WaitForNamedEvent(const wchar_t* name, DWORD timeoutMs)
{
    HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, name);
    if (event == nullptr) {
        return false;
    }
    const bool set = ::WaitForSingleObject(event, timeoutMs) == WAIT_OBJECT_0;
    ::CloseHandle(event);
    return set;
}

// A replace of a record, or a move of one aside: told, and held while saves are held.
void WatchMove(LPCWSTR from, LPCWSTR to)
{
    if (IsJsonFile(to) || IsJsonFile(from)) {
        SetNamedEvent(L"corvanta.test.save_replacing");
        if (g_holdSaves) {
            WaitForNamedEvent(L"corvanta.test.save_release", 60000);
        }
    }
}

BOOL WINAPI WatchedMoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    WatchMove(from, to);
    return g_realMoveFileExW(from, to, flags);
}

BOOL WINAPI WatchedMoveFileW(LPCWSTR from, LPCWSTR to)
{
    WatchMove(from, to);
    return g_realMoveFileW(from, to);
}

HANDLE WINAPI WatchedCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE source)
{
    HANDLE file = g_realCreateFileW(path, access, share, security, disposition, flags, source);
    const DWORD error = ::GetLastError();
    if (file == INVALID_HANDLE_VALUE && error == ERROR_SHARING_VIOLATION && IsJsonFile(path)) {
        SetNamedEvent(L"corvanta.test.open_refused");
        ::SetLastError(error);
    }
    return file;
}

void WatchSaves(bool hold)
{
    HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    g_holdSaves = hold;
    if (g_realMoveFileExW != nullptr) {
        return;
    }
    // The redirected imports point here until the process ends, whatever the driver does.
    HMODULE self = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCWSTR>(&WatchedMoveFileExW), &self);
    g_realMoveFileExW =
        reinterpret_cast<MoveFileExWFn>(reinterpret_cast<void*>(::GetProcAddress(kernel32, "MoveFileExW")));
    import_redirect::InProcess(kernel32, reinterpret_cast<void*>(g_realMoveFileExW),
                               reinterpret_cast<void*>(&WatchedMoveFileExW));
    g_realMoveFileW = reinterpret_cast<MoveFileWFn>(reinterpret_cast<void*>(::GetProcAddress(kernel32, "MoveFileW")));
    import_redirect::InProcess(kernel32, reinterpret_cast<void*>(g_realMoveFileW),
                               reinterpret_cast<void*>(&WatchedMoveFileW));
    g_realCreateFileW =
        reinterpret_cast<CreateFileWFn>(reinterpret_cast<void*>(::GetProcAddress(kernel32, "CreateFileW")));
    import_redirect::InProcess(kernel32, reinterpret_cast<void*>(g_realCreateFileW),
                               reinterpret_cast<void*>(&WatchedCreateFileW));
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK SaveWatchMessageHook(int code, WPARAM removal, LPARAM lparam)
{
    static const UINT trigger = ::RegisterWindowMessageW(L"corvanta.test.watch_saves");
    auto* message = reinterpret_cast<MSG*>(lparam);
    if (code == HC_ACTION && removal == PM_REMOVE) {
        if (message->message == trigger) {
            WatchSaves(message->wParam == 1);
            ::SetPropW(message->hwnd, L"corvanta.test.saves_watched", reinterpret_cast<HANDLE>(1));
            message->message = WM_NULL;
        } else if (message->message == WM_KEYUP && message->wParam == VK_F24) {
            // The main window: the key went to the view inside it.
            ::SetPropW(::GetAncestor(message->hwnd, GA_ROOT), L"corvanta.test.input_taken",
                       reinterpret_cast<HANDLE>(1));
        }
    }
    return ::CallNextHookEx(nullptr, code, removal, lparam);
}
