#pragma once

// A benchmark's wait for something it needs before it can measure on: when that does not
// come, the figures after it would mean nothing, so the benchmark ends there and says why.

#include <QTest>

#include <cstdio>
#include <cstdlib>

namespace bench {

template <typename Done> void waitOrEnd(Done done, int timeoutMs, const char* what)
{
    if (!QTest::qWaitFor(done, timeoutMs)) {
        std::fprintf(stderr, "timed out after %d ms waiting for %s\n", timeoutMs, what);
        std::exit(1);
    }
}

}  // namespace bench
