/*
 * Sets up a debug console and turns the UTF-16 command line into the UTF-8 strings that the host
 * passes to the engine. Text that cannot be converted becomes an empty string and raises no error.
 */
#include "utils.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <iostream>

#include "corvanta_engine.h"

namespace {

// Longest argument we convert; longer ones are cut here.
constexpr size_t kMaxArgumentLength = 32767;

}  // namespace

void AttachDebugConsole()
{
    // Fails when the process already has a console; the streams are then left as they are.
    if (!::AllocConsole()) {
        return;
    }
    FILE* stream = nullptr;
    if (::freopen_s(&stream, "CONOUT$", "w", stdout) != 0) {
        ::_dup2(::_fileno(stdout), 1);
    }
    if (::freopen_s(&stream, "CONOUT$", "w", stderr) != 0) {
        ::_dup2(::_fileno(stdout), 2);
    }
    std::ios::sync_with_stdio();
    CvEngineResyncOutputStreams();
}

std::vector<std::string> CommandLineArgsUtf8()
{
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr) {
        return {};
    }
    std::vector<std::string> args;
    // Index 0 is the program itself. An argument that fails to convert stays in the list as "", so
    // the ones after it keep their positions.
    for (int i = 1; i < argc; ++i) {
        args.push_back(WideToUtf8(argv[i]));
    }
    ::LocalFree(argv);
    return args;
}

std::string WideToUtf8(const wchar_t* text)
{
    if (text == nullptr) {
        return {};
    }
    // With an explicit length the converted size counts no terminator: a single "é" is one UTF-16
    // unit and gives size 2. Empty text gives length 0, which the call below rejects with 0.
    const int length = static_cast<int>(::wcsnlen(text, kMaxArgumentLength));
    const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (size == 0) {
        return {};
    }
    std::string utf8(static_cast<size_t>(size), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, utf8.data(), size, nullptr, nullptr) == 0) {
        return {};
    }
    return utf8;
}
