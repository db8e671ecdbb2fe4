// Console, command line and text helpers of the Windows host.
#pragma once

#include <string>
#include <vector>

// Gives the process a new console and points standard output and error at it.
void AttachDebugConsole();

// The program's arguments after its own path, as UTF-8 texts, in order.
std::vector<std::string> CommandLineArgsUtf8();

// Strict UTF-16 to UTF-8: null, empty and invalid text (an unpaired surrogate) give "".
std::string WideToUtf8(const wchar_t* text);
