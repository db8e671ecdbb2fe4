/*
 * Re-encodes one range of a video with ffmpeg into a time-stamped MP4 in the source's folder, then
 * tries to delete the source. The arguments are checked before any process starts. The encode must
 * exit with 0 and leave a file of plausible size, and a second ffmpeg run reads back its duration.
 * Both runs share one child process group, which is given the output path. The source is removed
 * only after these checks, so a cut that fails them leaves it in place.
 */
#include "services/local_video_trim.h"

#include "core/failures.h"
#include "services/data_root.h"
#include "utils/child_process_group.h"
#include "utils/ffmpeg_bin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace {

constexpr qint64 kMinRangeMs = 200;
// Exit code 0 alone does not prove a cut: a file of 511 bytes still counts as failed.
constexpr qint64 kMinOutputBytes = 512;
// How far a result may outlast the request: for a 2.00 s range, 2.40 s passes and 2.46 s is
// rejected.
constexpr double kDurationSlackSec = 0.45;
constexpr int kTailChars = 400;

// Drops the fraction instead of rounding: 1,999 µs becomes 1 ms.
qint64 wholeMs(std::chrono::microseconds value)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(value).count();
}

bool isGoodOutput(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() >= kMinOutputBytes;
}

void removeQuietly(const QString& path)
{
    if (QFileInfo::exists(path)) {
        QFile::remove(path);
    }
}

}  // namespace

QCoro::Task<QString> LocalVideoTrim::trimToNewFile(QString sourcePath, std::chrono::microseconds start,
                                                   std::chrono::microseconds end)
{
    if (!QFileInfo(sourcePath).isFile()) {
        throw StateError(QStringLiteral("源视频不存在：") + sourcePath);
    }
    if (end <= start) {
        throw ArgumentError(QStringLiteral("裁剪终点必须大于起点"));
    }
    const QString executable = FfmpegBin::path();

    const QFileInfo source(sourcePath);
    // Only the last extension is dropped, so "a.b.mov" becomes "a.b-cut-<time stamp>.mp4" in the
    // same folder.
    const QString outputPath = QDir::toNativeSeparators(source.dir().filePath(
        source.completeBaseName() + QStringLiteral("-cut-") + DataRoot::timeStamp() + QStringLiteral(".mp4")));

    const double startSec = static_cast<double>(wholeMs(start)) / 1000.0;
    // The difference is truncated, not each end: 1,000,600 µs to 1,200,500 µs is 199,900 µs, so
    // 199 ms and too short, although the ends truncated separately would be 200 ms apart.
    const qint64 rangeMs = wholeMs(end - start);
    const double rangeSec = static_cast<double>(rangeMs) / 1000.0;
    if (rangeMs < kMinRangeMs) {
        throw ArgumentError(QStringLiteral("裁剪区间太短（至少 0.2 秒）"));
    }

    // The seek follows the input so ffmpeg decodes from the start and cuts exactly.
    QStringList arguments;
    // -t takes a length, not an end position: 1.5 s to 4 s is passed as "-ss 1.500 -t 2.500".
    // Three decimals hold whole milliseconds exactly.
    arguments << QStringLiteral("-hide_banner") << QStringLiteral("-y") << QStringLiteral("-i") << sourcePath
              << QStringLiteral("-ss") << QString::number(startSec, 'f', 3) << QStringLiteral("-t")
              << QString::number(rangeSec, 'f', 3) << QStringLiteral("-c:v") << QStringLiteral("libx264")
              << QStringLiteral("-preset") << QStringLiteral("veryfast") << QStringLiteral("-crf")
              << QStringLiteral("18") << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a")
              << QStringLiteral("192k") << QStringLiteral("-movflags") << QStringLiteral("+faststart") << outputPath;

    // The program's end stops ffmpeg and takes the unfinished cut; the source stays.
    ChildProcessGroup children({outputPath});
    QString tail;
    // The reference to `tail` stays valid across the wait because both live in this coroutine's
    // frame.
    const std::function<void(const QString&)> takeTail = [&tail](const QString& text) { tail = text; };
    const bool exitedOk = co_await runFfmpeg(children, executable, arguments, takeTail);
    // `tail` is still empty when ffmpeg exits with 0 but the file is missing or too small; the
    // message then has no detail.
    if (!exitedOk || !isGoodOutput(outputPath)) {
        removeQuietly(outputPath);
        QString message = QStringLiteral("ffmpeg 裁剪失败");
        if (!tail.isEmpty()) {
            message += QStringLiteral("：") + tail;
        }
        throw StateError(message);
    }

    const std::optional<double> probed = co_await probeDurationSec(children, executable, outputPath);
    // An unreadable duration skips this check rather than failing the cut.
    if (probed && *probed > rangeSec + kDurationSlackSec) {
        removeQuietly(outputPath);
        throw StateError(QStringLiteral("裁剪结果时长异常：期望约 ") + QString::number(rangeSec, 'f', 2) +
                         QStringLiteral("s，实际 ") + QString::number(*probed, 'f', 2) + QStringLiteral("s"));
    }

    // Both paths are made absolute and cleaned so that two spellings of one file compare equal and
    // the result is not deleted as its own source.
    const QString sourceClean = QDir::cleanPath(source.absoluteFilePath());
    const QString outputClean = QDir::cleanPath(QFileInfo(outputPath).absoluteFilePath());
    if (sourceClean != outputClean && QFileInfo::exists(sourcePath)) {
        // A source that cannot be removed stays; the new file is still the result.
        QFile::remove(sourcePath);
    }
    co_return outputPath;
}

QCoro::Task<bool> LocalVideoTrim::runFfmpeg(ChildProcessGroup& children, QString executable, QStringList arguments,
                                            std::function<void(const QString&)> errorTail)
{
    const ChildProcess::Result result = co_await children.run(executable, arguments);
    if (result.exitCode == 0) {
        co_return true;
    }
    // Standard output goes last, so when it is long it fills the tail; the log line below gets the
    // whole text.
    const QString text = (result.standardError + QLatin1Char('\n') + result.standardOutput).trimmed();
    if (!text.isEmpty()) {
        errorTail(text.size() <= kTailChars ? text : text.right(kTailChars));
        std::fprintf(stdout, "[ffmpeg trim] %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    }
    co_return false;
}

QCoro::Task<std::optional<double>> LocalVideoTrim::probeDurationSec(ChildProcessGroup& children, QString executable,
                                                                    QString filePath)
{
    QStringList arguments;
    arguments << QStringLiteral("-hide_banner") << QStringLiteral("-i") << filePath;
    // The exit code is ignored: ffmpeg given an input and no output prints the file's details and
    // then exits with an error.
    const ChildProcess::Result result = co_await children.run(executable, arguments);
    static const QRegularExpression durationLine(QStringLiteral(R"(Duration:\s*(\d+):(\d+):(\d+(?:\.\d+)?))"));
    const QRegularExpressionMatch match =
        durationLine.match(result.standardError + QLatin1Char('\n') + result.standardOutput);
    if (!match.hasMatch()) {
        co_return std::nullopt;
    }
    // "00:01:02.50" gives 0 * 3600 + 1 * 60 + 2.5 = 62.5 seconds.
    co_return match.captured(1).toDouble() * 3600.0 + match.captured(2).toDouble() * 60.0 +
        match.captured(3).toDouble();
}
