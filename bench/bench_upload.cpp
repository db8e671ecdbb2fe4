// Uploads a 512 MiB file to the fake cloud server on loopback and prints how much the
// peak resident memory grew meanwhile: the upload must stream, not load the file.
#include "core/http_client.h"
#include "support/coro_test.h"
#include "support/fake_cloud_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

constexpr qint64 kFileSize = 512LL * 1024 * 1024;
constexpr qint64 kTargetGrowth = 64LL * 1024 * 1024;

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
qint64 statusBytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return -1;
}

// Resets the kernel's peak figure so VmHWM covers the upload alone.
bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.mp4"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(kFileSize)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(path));
            return 2;
        }
    }

    testing::FakeCloudServer server;
    server.setMaxStoredBody(64 * 1024);
    server.on(QStringLiteral("POST"), QStringLiteral("/api/v1/upload/video"),
              testing::FakeAnswer::json(Json{{"url", "/media/large.mp4"}}));
    HttpClient client(server.url());

    // Warm up the network stack so its one-time allocations do not count.
    try {
        testing::await(client.get(QStringLiteral("/warm-up")));
    } catch (const HttpFailure&) {
        // The 404 of the unscripted route is expected.
    }

    const qint64 before = statusBytes("VmRSS");
    const bool kernelPeak = resetPeak();
    qint64 sampledPeak = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &app,
                     [&] { sampledPeak = std::max(sampledPeak, statusBytes("VmRSS")); });
    sampler.start(5);

    QElapsedTimer elapsed;
    elapsed.start();
    const HttpAnswer answer = testing::await(client.postFile(QStringLiteral("/api/v1/upload/video"), path), 600000);
    const qint64 ms = elapsed.elapsed();
    sampler.stop();

    const qint64 peak = kernelPeak ? std::max(statusBytes("VmHWM"), sampledPeak) : sampledPeak;
    const qint64 growth = peak - before;
    const qint64 received = server.last().bodySize;
    std::printf("upload of %lld MiB: status %d, %lld bytes received, %.1f s (%.0f MiB/s)\n", kFileSize >> 20,
                answer.status, received, ms / 1000.0, (kFileSize >> 20) / (ms / 1000.0));
    std::printf("peak resident memory growth during the upload: %.1f MiB (target < %lld MiB, %s)\n", growth / 1048576.0,
                kTargetGrowth >> 20, kernelPeak ? "VmHWM" : "sampled VmRSS");
    const bool ok = answer.status == 200 && received > kFileSize && growth < kTargetGrowth;
    std::printf("%s\n", ok ? "OK" : "OVER TARGET");
    return ok ? 0 : 1;
}
