#include "standin_log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

std::string StandinEnv(const char* name)
{
    wchar_t wideName[128];
    ::MultiByteToWideChar(CP_UTF8, 0, name, -1, wideName, 128);
    wchar_t value[1024];
    const DWORD length = ::GetEnvironmentVariableW(wideName, value, 1024);
    if (length == 0 || length >= 1024) {
        return {};
    }
    char utf8[4096];
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, value, static_cast<int>(length), utf8, sizeof(utf8), nullptr, nullptr);
    return std::string(utf8, static_cast<size_t>(size));
}

void StandinLog(const char* format, ...)
{
    wchar_t path[1024];
    const DWORD length = ::GetEnvironmentVariableW(L"CORVANTA_STANDIN_LOG", path, 1024);
    if (length == 0 || length >= 1024) {
        return;
    }
    char line[8192];
    va_list args;
    va_start(args, format);
    int size = std::vsnprintf(line, sizeof(line) - 1, format, args);
    va_end(args);
    if (size < 0) {
        return;
    }
    // vsnprintf returns the length the whole text would need: a 9000-character message gives 9000
    // though 8190 characters were stored. Clamping to 8190 keeps the newline at index 8190, inside
    // the buffer.
    if (size > static_cast<int>(sizeof(line)) - 2) {
        size = sizeof(line) - 2;
    }
    line[size++] = '\n';
    HANDLE file = ::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    ::WriteFile(file, line, static_cast<DWORD>(size), &written, nullptr);
    ::CloseHandle(file);
}
