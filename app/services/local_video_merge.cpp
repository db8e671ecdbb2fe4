/*
 * Joins several clips into one film by running ffmpeg on local copies. A merge draws a tag, makes
 * a temporary folder, fetches the clips into it one by one, then has ffmpeg bring them to a common
 * format and concatenate them into the output folder. Clips and film are checked for a minimum
 * size, and the temporary folder is removed on success and failure alike. Downloads, copies and
 * the ffmpeg run share one process group, which is owned by the outermost coroutine.
 */
#include "services/local_video_merge.h"

#include "core/failures.h"
#include "services/data_root.h"
#include "utils/child_process_group.h"
#include "utils/ffmpeg_bin.h"
#include "utils/local_files.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <cstdio>
#include <exception>

namespace {

// Lower limits below which a file counts as no video: a part of 511 bytes is refused, one of 512
// goes on to ffmpeg.
constexpr qint64 kMinPartBytes = 512;
constexpr qint64 kMinOutputBytes = 1024;
constexpr int kTailChars = 500;

// Six hex digits naming both the temporary folder and the film.
QString drawTag()
{
    // The upper bound is excluded, so values run up to fffffe; padding keeps the length fixed, so
    // 255 becomes "0000ff".
    const quint32 value = QRandomGenerator::global()->bounded(0xFFFFFFu);
    return QStringLiteral("%1").arg(value, 6, 16, QLatin1Char('0'));
}

QString createWorkDir(const QString& tag)
{
    // QTemporaryDir replaces the X's with characters of its own, so two merges that draw the same
    // tag still get separate folders.
    QTemporaryDir dir(
        QDir(QDir::tempPath()).filePath(QStringLiteral("corvanta-merge-") + tag + QStringLiteral("-XXXXXX")));
    if (!dir.isValid()) {
        throw Failure(QStringLiteral("Creation of temporary directory failed, path = '%1' (OS Error: %2)")
                          .arg(QDir::tempPath(), dir.errorString()));
    }
    // The destructor at the end of this function would otherwise delete the new folder. From here
    // on merge has to remove it.
    dir.setAutoRemove(false);
    return dir.path();
}

bool hasAtLeast(const QString& path, qint64 bytes)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() >= bytes;
}

}  // namespace

LocalVideoMerge::LocalVideoMerge(std::shared_ptr<PlainHttpClient> http) : m_http(std::move(http)) {}

QString LocalVideoMerge::filterGraph(int parts)
{
    QString graph;
    for (int i = 0; i < parts; ++i) {
        const QString n = QString::number(i);
        // concat needs the same frame size and format from every clip. The picture is shrunk or
        // enlarged to fit, then centred: a 1080 x 1080 clip becomes 720 x 720 with bars of 280
        // above and below. setpts makes each clip's time start at zero.
        graph +=
            QStringLiteral("[") + n +
            QStringLiteral(":v]scale=720:1280:force_original_aspect_ratio=decrease,pad=720:1280:(ow-iw)/2:(oh-ih)/2,"
                           "setsar=1,fps=24,format=yuv420p,setpts=PTS-STARTPTS[v") +
            n + QStringLiteral("];");
        // The sound is brought to one format for the same reason. "[0:a]" names an audio stream of
        // the input, so each clip must have one.
        graph += QStringLiteral("[") + n +
                 QStringLiteral(":a]aformat=sample_fmts=fltp:sample_rates=44100:channel_layouts=mono,"
                                "aresample=async=1:first_pts=0,asetpts=PTS-STARTPTS[a") +
                 n + QStringLiteral("];");
    }
    // concat takes its inputs clip by clip, video before audio. Two parts end in
    // "[v0][a0][v1][a1]concat=n=2:v=1:a=1[vout][aout]".
    for (int i = 0; i < parts; ++i) {
        const QString n = QString::number(i);
        graph += QStringLiteral("[v") + n + QStringLiteral("][a") + n + QStringLiteral("]");
    }
    graph += QStringLiteral("concat=n=") + QString::number(parts) + QStringLiteral(":v=1:a=1[vout][aout]");
    return graph;
}

QStringList LocalVideoMerge::arguments(const QStringList& partPaths, const QString& outputPath)
{
    QStringList list;
    // With -y ffmpeg overwrites an existing output file instead of asking.
    list << QStringLiteral("-hide_banner") << QStringLiteral("-y");
    for (const QString& part : partPaths) {
        // The order of the inputs gives them the numbers that filterGraph refers to, and so sets
        // the order in the film.
        list << QStringLiteral("-i") << part;
    }
    list << QStringLiteral("-filter_complex") << filterGraph(static_cast<int>(partPaths.size()))
         << QStringLiteral("-map") << QStringLiteral("[vout]") << QStringLiteral("-map") << QStringLiteral("[aout]")
         << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
         << QStringLiteral("veryfast") << QStringLiteral("-crf") << QStringLiteral("18") << QStringLiteral("-c:a")
         << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("192k") << QStringLiteral("-movflags")
         << QStringLiteral("+faststart") << outputPath;
    return list;
}

QCoro::Task<QString> LocalVideoMerge::merge(QStringList sources)
{
    if (sources.size() < 2) {
        throw ArgumentError(QStringLiteral("至少需要 2 段视频"));
    }
    const QString executable = FfmpegBin::path();
    std::shared_ptr<PlainHttpClient> http = m_http;
    const QString tag = drawTag();
    const QString workDir = createWorkDir(tag);
    // The program's end takes the folder and the unfinished film with the ffmpeg it stops.
    ChildProcessGroup children({workDir});

    // Whatever happens from here, the temporary folder goes; the outcome is passed on as is.
    std::exception_ptr failure;
    QString result;
    try {
        // `children` is passed by reference: it lives in this coroutine's frame, which stays
        // suspended until mergeInto has finished.
        result = co_await mergeInto(std::move(http), workDir, tag, sources, executable, children);
    } catch (...) {
        // Kept for later because co_await is not allowed in a handler, and the folder is removed
        // with an await before the failure is rethrown.
        failure = std::current_exception();
    }
    // Lambdas and futures stay named: GCC 12 destroys temporaries of a co_await twice.
    const auto removeWorkDir = [workDir] { LocalFiles::removeAll(workDir); };
    // Deleting a folder of large clips can block, so it runs on a pool thread.
    QFuture<void> removing = QtConcurrent::run(removeWorkDir);
    co_await removing;
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

QCoro::Task<QString> LocalVideoMerge::mergeInto(std::shared_ptr<PlainHttpClient> http, QString workDir, QString tag,
                                                QStringList sources, QString executable, ChildProcessGroup& children)
{
    QStringList parts;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        parts << QDir::toNativeSeparators(QDir(workDir).filePath(QStringLiteral("part-%1.mp4").arg(i)));
    }
    // One clip after the other, never in parallel.
    for (qsizetype i = 0; i < sources.size(); ++i) {
        co_await materialize(http, sources.at(i), parts.at(i), children);
        // Stops before ffmpeg starts, so the message can name the faulty clip; it counts from 1
        // while the files count from part-0.
        if (!hasAtLeast(parts.at(i), kMinPartBytes)) {
            throw StateError(QStringLiteral("第 %1 段视频无效：").arg(i + 1) + sources.at(i));
        }
    }

    const QString outputPath =
        QDir::toNativeSeparators(QDir(outputDir()).filePath(QStringLiteral("merge-") + tag + QStringLiteral(".mp4")));
    const QStringList ffmpegArguments = arguments(parts, outputPath);
    // The film lies outside workDir, so removing that folder would not reach it; it is registered
    // before ffmpeg can create it.
    children.removeAtEnd(outputPath);
    const ChildProcess::Result run = co_await children.run(executable, ffmpegArguments);
    // The whole error output goes to stdout, while the exception carries its end, or the exit code
    // when ffmpeg wrote nothing.
    if (run.exitCode != 0) {
        const QString text = run.standardError.trimmed();
        std::fprintf(stdout, "[ffmpeg merge] %s\n", text.toUtf8().constData());
        std::fflush(stdout);
        throw StateError(text.isEmpty() ? QStringLiteral("ffmpeg 合并失败 (exit %1)").arg(run.exitCode) : tail(text));
    }
    // Exit code 0 alone is not taken as success.
    if (!hasAtLeast(outputPath, kMinOutputBytes)) {
        throw StateError(QStringLiteral("ffmpeg 未产出成片文件"));
    }
    co_return outputPath;
}

QCoro::Task<> LocalVideoMerge::materialize(std::shared_ptr<PlainHttpClient> http, QString source, QString target,
                                           ChildProcessGroup& children)
{
    // Both go through the group, so the program's end stops them and finds their files let go.
    if (source.startsWith(QStringLiteral("http://")) || source.startsWith(QStringLiteral("https://"))) {
        co_await children.download(std::move(http), source, target);
        co_return;
    }
    if (!QFileInfo(source).isFile()) {
        throw StateError(QStringLiteral("无法读取视频：") + source);
    }
    // Clips can be large: the group copies them off the UI thread.
    try {
        co_await children.copy(source, target);
    } catch (const FileSystemFailure& failure) {
        // Reworded so that the message names both the target and the source.
        throw Failure(QStringLiteral("Cannot copy file to '%1', path = '%2' (OS Error: %3)")
                          .arg(target, source, failure.osError()));
    }
}

QString LocalVideoMerge::outputDir() { return DataRoot::outputDir(); }

// The end is kept because ffmpeg usually prints the reason for stopping last; a text of 501
// characters loses its first.
QString LocalVideoMerge::tail(const QString& text) { return text.size() <= kTailChars ? text : text.right(kTailChars); }
