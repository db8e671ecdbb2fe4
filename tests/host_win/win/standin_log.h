// Test stand-ins append what the host asked of them, one line each, to the UTF-8 file named
// by CORVANTA_STANDIN_LOG (nothing when it is unset).
#pragma once

#include <string>

void StandinLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The value of an environment variable as UTF-8; "" when unset.
std::string StandinEnv(const char* name);
