// Start-up figures of the runnable tree: the time from process start to the first frame of
// the login page against a bare Qt Widgets program showing one label, started alternately
// in the same run (target: at most 1.25 times the bare program), and the resident memory
// once the module grid is shown (signed in against the local cloud stand-in). Each over
// several runs. Beside the wall time it gives the processor time each program spent up to
// its first frame (all its threads), which a loaded machine distorts far less. Run under
// scripts/headless:
//   scripts/headless build/bench/bench_startup [runs] [runtime folder]
#include "bench_process.h"
#include "core/local_prefs.h"

#include <QCoreApplication>
#include <QDir>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

QString g_runtime = QStringLiteral(CORVANTA_RUNTIME_DIR);
constexpr quint16 kCloudPort = 8100;  // the address the app is built against

struct RunFigures {
    double firstFrameMs = 0;
    double firstFrameCpuMs = 0;
    double residentMiB = 0;
};

double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return 0;
}

// Waits while the event loop keeps running (the keychain and network need it).
void waitMs(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// One start of a program: time to its first frame, then the memory after `settleMs`.
std::optional<RunFigures> runOnce(const QString& program, const QString& home, int settleMs, const QString& screenshot)
{
    QProcess runner;
    QElapsedTimer clock;
    clock.start();
    if (!bench::startToFirstFrame(runner, program, home)) {
        return std::nullopt;
    }
    RunFigures figures;
    figures.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    figures.firstFrameCpuMs = bench::cpuMs(runner.processId());
    waitMs(settleMs);
    figures.residentMiB = residentMiB(runner.processId());
    if (!screenshot.isEmpty()) {
        const QStringList arguments{QStringLiteral("-window"), QStringLiteral("root"), screenshot};
        QProcess::execute(QStringLiteral("import"), arguments);
    }
    bench::stop(runner);
    return figures;
}

bool cloudListening()
{
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QStringLiteral("127.0.0.1"), kCloudPort);
    return socket.waitForConnected(200);
}

// Registers a fresh account on the stand-in and gives its token.
QString registerAccount()
{
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/auth/register").arg(kCloudPort)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QJsonObject body{{QStringLiteral("email"), QStringLiteral("bench@example.com")},
                           {QStringLiteral("password"), QStringLiteral("bench-password")},
                           {QStringLiteral("name"), QStringLiteral("bench")}};
    std::unique_ptr<QNetworkReply> reply(network.post(request, QJsonDocument(body).toJson()));
    QDeadlineTimer deadline(10000);
    while (!reply->isFinished() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("token")).toString();
}

template <typename T> bool runTask(QCoro::Task<T> task)
{
    bool done = false;
    bool failed = false;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "bench: %s\n", error.what());
            failed = true;
        }
        done = true;
    };
    auto running = wrapper();
    QDeadlineTimer deadline(10000);
    while (!done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done && !failed;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void printFigures(const char* what, const char* unit, std::vector<double> values, double target)
{
    if (values.empty()) {
        std::printf("%s: no successful run\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    const double median = ::median(values);
    std::printf("%s: median %.1f %s, min %.1f, max %.1f over %zu runs (target < %.0f %s) %s\n", what, median, unit,
                values.front(), values.back(), values.size(), target, unit, median < target ? "OK" : "OVER");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    if (argc > 2) {
        g_runtime = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    }
    if (!QFileInfo::exists(g_runtime + QStringLiteral("/data/app.so"))) {
        std::printf("bench_startup: %s/data/app.so is not built; nothing to measure\n", qPrintable(g_runtime));
        return 0;
    }
    if (cloudListening()) {
        std::printf("bench_startup: 127.0.0.1:%u is taken; stop what runs there first\n", kCloudPort);
        return 1;
    }
    QTemporaryDir home;
    QTemporaryDir cloudState;

    // Signed out: the first frame is the login page.
    if (!runTask(LocalPrefs::clearAuth())) {
        return 1;
    }
    // One start of each first, so neither pays for a cold disk cache.
    runOnce(QStringLiteral(BARE_LABEL_PROGRAM), home.path(), 0, QString());
    runOnce(g_runtime + QStringLiteral("/corvanta_app"), home.path(), 0, QString());
    std::vector<double> firstFrames;
    std::vector<double> bareFrames;
    std::vector<double> firstFramesCpu;
    std::vector<double> bareFramesCpu;
    std::vector<double> loginMemory;
    for (int i = 0; i < runs; ++i) {
        if (auto bare = runOnce(QStringLiteral(BARE_LABEL_PROGRAM), home.path(), 0, QString())) {
            bareFrames.push_back(bare->firstFrameMs);
            bareFramesCpu.push_back(bare->firstFrameCpuMs);
        }
        const QString shot = i == 0 ? QStringLiteral(BENCH_OUTPUT_DIR "/bench_login.png") : QString();
        if (auto figures = runOnce(g_runtime + QStringLiteral("/corvanta_app"), home.path(), 300, shot)) {
            firstFrames.push_back(figures->firstFrameMs);
            firstFramesCpu.push_back(figures->firstFrameCpuMs);
            loginMemory.push_back(figures->residentMiB);
        }
    }

    // Signed in against the stand-in: the stored token brings up the module grid.
    QProcess cloud;
    cloud.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList cloudArguments{QStringLiteral("--port"), QString::number(kCloudPort), QStringLiteral("--state"),
                                     cloudState.path()};
    cloud.start(QStringLiteral(DEV_CLOUD_PROGRAM), cloudArguments);
    cloud.waitForStarted(5000);
    for (int i = 0; i < 100 && !cloudListening(); ++i) {
        waitMs(50);
    }
    std::vector<double> gridMemory;
    const QString token = registerAccount();
    if (token.isEmpty() || !runTask(LocalPrefs::setToken(token))) {
        std::fprintf(stderr, "bench: could not sign in against the stand-in\n");
    } else {
        for (int i = 0; i < runs; ++i) {
            const QString shot = i == 0 ? QStringLiteral(BENCH_OUTPUT_DIR "/bench_grid.png") : QString();
            if (auto figures = runOnce(g_runtime + QStringLiteral("/corvanta_app"), home.path(), 2500, shot)) {
                gridMemory.push_back(figures->residentMiB);
            }
        }
        runTask(LocalPrefs::clearAuth());
    }
    cloud.terminate();
    cloud.waitForFinished(5000);

    printFigures("first frame of the login page", "ms", firstFrames, 400);
    printFigures("first frame of a bare label program", "ms", bareFrames, 400);
    if (!firstFrames.empty() && !bareFrames.empty()) {
        const double ratio = median(firstFrames) / median(bareFrames);
        std::printf("login page against the bare program: %.2fx (target <= 1.25x) %s\n", ratio,
                    ratio <= 1.25 ? "OK" : "OVER");
    }
    printFigures("processor time to the first frame, login page", "ms", firstFramesCpu, 400);
    printFigures("processor time to the first frame, bare label program", "ms", bareFramesCpu, 400);
    if (!firstFramesCpu.empty() && !bareFramesCpu.empty()) {
        std::printf("processor time, login page against the bare program: %.2fx\n",
                    median(firstFramesCpu) / median(bareFramesCpu));
    }
    printFigures("resident memory, login page", "MiB", loginMemory, 120);
    printFigures("resident memory with the module grid shown", "MiB", gridMemory, 120);
    std::printf("screenshots of the first runs: %s/bench_login.png, bench_grid.png\n", BENCH_OUTPUT_DIR);
    return 0;
}
