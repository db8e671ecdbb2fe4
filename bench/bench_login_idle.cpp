// The login page at rest: the share of one core the runnable tree takes while its login
// page shows and nobody touches it (the backdrop cross-fades every 5 s), beside the bare Qt
// label program, both measured in one run over the same span (target: under 1.5 % for the
// login page). Run under scripts/headless, whose fresh keyring holds no sign-in:
//   scripts/headless build/bench/bench_login_idle [seconds] [runtime folder]
#include "bench_process.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// The first cover is decoded once the page is on screen; the span starts after that.
constexpr int kSettleMs = 3000;

// Percent of one core that `program` used over `seconds` once its first frame was shown.
std::optional<double> idleShare(const QString& program, const QString& home, int seconds)
{
    QProcess runner;
    if (!bench::startToFirstFrame(runner, program, home)) {
        return std::nullopt;
    }
    QThread::msleep(kSettleMs);
    const double before = bench::cpuMs(runner.processId());
    QThread::sleep(seconds);
    const double used = bench::cpuMs(runner.processId()) - before;
    const bool running = runner.state() == QProcess::Running;
    bench::stop(runner);
    if (!running) {
        std::fprintf(stderr, "bench: %s ended during the span\n", qPrintable(program));
        return std::nullopt;
    }
    return used / (seconds * 10.0);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 20;
    const QString runtime = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(CORVANTA_RUNTIME_DIR);
    if (!QFileInfo::exists(runtime + QStringLiteral("/data/app.so"))) {
        std::printf("bench_login_idle: %s/data/app.so is not built; nothing to measure\n", qPrintable(runtime));
        return 0;
    }
    QTemporaryDir home;
    const std::optional<double> bare = idleShare(QStringLiteral(BARE_LABEL_PROGRAM), home.path(), seconds);
    const std::optional<double> login = idleShare(runtime + QStringLiteral("/corvanta_app"), home.path(), seconds);
    if (!bare || !login) {
        return 1;
    }
    std::printf("bare label at rest: %.2f %% of a core over %d s\n", *bare, seconds);
    std::printf("login page at rest: %.2f %% of a core over %d s (target < 1.5 %%) %s\n", *login, seconds,
                *login < 1.5 ? "OK" : "OVER");
    return 0;
}
