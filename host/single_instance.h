// The single-instance protocol: one running instance per logon, later starts wake it.
#pragma once

#include <windows.h>

inline constexpr wchar_t kSingleInstanceMutexName[] = L"Local\\com.dravoni.corvanta.single_instance";
inline constexpr wchar_t kMainWindowProperty[] = L"com.dravoni.corvanta.app";
inline constexpr wchar_t kWakeMessageName[] = L"com.dravoni.corvanta.wake";
inline constexpr wchar_t kMainWindowClassName[] = L"CORVANTA_RUNNER_WINDOW";
inline constexpr wchar_t kMainWindowTitle[] = L"Corvanta";

// The owned mutex when this is the first instance; nullptr when the program must end.
HANDLE EnsureSingleInstance();

// Registered id of the wake message, 0 when it cannot be registered. Registered once per process.
UINT WakeMessageId();

// Restores a minimised window (else shows it), then brings it to the front.
void BringWindowForward(HWND window);
