#include "early_start.h"

#include <QDir>
#include <QFile>

#include <mutex>
#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#endif

namespace {

// Joined at exit at the latest: a start-up that fails early leaves no thread running.
struct Worker {
    std::thread thread;
    ~Worker() { join(); }
    void join()
    {
        if (thread.joinable()) {
            thread.join();
        }
    }
};

Worker s_library;
Worker s_fonts;
std::once_flag s_begun;

// The library stays loaded for the life of the process, as the engine keeps it; the
// engine's own load then takes the same copy. A failure is left to that load to report.
void loadLibrary(const QString& path)
{
#ifdef Q_OS_WIN
    ::LoadLibraryW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()));
#else
    // The engine's load (QLibrary) opens it with these flags too, so it gets this handle.
    dlopen(QFile::encodeName(path).constData(), RTLD_LAZY);
#endif
}

}  // namespace

void EarlyStart::begin(const QString& appLibraryPath)
{
    std::call_once(s_begun, [&] {
        if (!appLibraryPath.isEmpty()) {
            s_library.thread = std::thread(loadLibrary, appLibraryPath);
        }
#ifndef Q_OS_WIN
        // Fontconfig is thread-safe and keeps one configuration per process, which Qt's font
        // database then finds loaded.
        s_fonts.thread = std::thread([] { FcInit(); });
#endif
    });
}

void EarlyStart::waitForLibrary() { s_library.join(); }
