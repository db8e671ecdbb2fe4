// Starts a long ffmpeg run the way the program's merges and trims do, then ends at once, as a
// crash or the task manager would end the program: no close, no clean-up. Prints
// "running <process id>" of ffmpeg, seen still running right before the end.
//   child_group_probe.exe <ffmpeg.exe> <a long audio or video file>
#include "utils/child_process_group.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

// windows.h first: the tool help header builds on its types.
#include <windows.h>

#include <tlhelp32.h>

namespace {

// The id of a process this one started, or 0.
DWORD childOfThisProcess()
{
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    DWORD child = 0;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more && child == 0;
         more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == ::GetCurrentProcessId()) {
            child = entry.th32ProcessID;
        }
    }
    ::CloseHandle(snapshot);
    return child;
}

bool isRunning(DWORD id)
{
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process == nullptr) {
        return false;
    }
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: child_group_probe <ffmpeg.exe> <a long audio or video file>\n");
        return 2;
    }
    ChildProcessGroup group;
    // Read at its own rate: only an end from outside stops it before the file's end.
    QCoro::Task<ChildProcess::Result> run = group.run(
        arguments.at(1), {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                          QStringLiteral("-re"), QStringLiteral("-i"), arguments.at(2), QStringLiteral("-c"),
                          QStringLiteral("copy"), QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    int ticks = 0;
    int ticksRunning = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        ++ticks;
        const DWORD child = childOfThisProcess();
        // Still running a second after it was first seen: then the end comes from here.
        if (child != 0 && isRunning(child) && ++ticksRunning >= 10) {
            std::printf("running %lu\n", static_cast<unsigned long>(child));
            std::fflush(stdout);
            ::TerminateProcess(::GetCurrentProcess(), 3);
        }
        if (ticks > 200 && ticksRunning == 0) {
            std::fprintf(stderr, "child_group_probe: ffmpeg does not run\n");
            app.exit(1);
        }
    });
    poll.start(100);
    return app.exec();
}
