// Merging two 10 s clips through LocalVideoMerge against running the same ffmpeg command
// directly, in the same run. The wrapper's cost (copies, checks, clean-up) should stay
// within 10 % of ffmpeg's own time.
#include "services/local_video_merge.h"
#include "support/coro_test.h"
#include "support/temp_data_root.h"
#include "support/test_clips.h"
#include "utils/ffmpeg_bin.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Makes two clips, then in each round merges them once by starting ffmpeg directly and once
// through LocalVideoMerge. Both sides build on LocalVideoMerge::arguments or the class itself, and
// both times are taken in seconds of wall clock. The rounds are summed up by median and by best
// time, which are only printed. A direct run that fails ends the program, since there would be
// nothing to compare with.
double directRun(const QStringList& clips, const QString& output)
{
    const QStringList arguments = LocalVideoMerge::arguments(clips, output);
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    // ffmpeg reads commands from standard input; the null device keeps it from waiting on or
    // consuming the terminal's.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(FfmpegBin::path(), arguments);
    // -1 waits without a time limit; the call also returns false when the program could not be
    // started.
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "direct ffmpeg failed: %s\n", process.readAllStandardError().constData());
        std::exit(1);
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

double wrappedRun(const QStringList& clips)
{
    QElapsedTimer timer;
    timer.start();
    LocalVideoMerge merge;
    const QString film = testing::await(merge.merge(clips), 10 * 60 * 1000);
    // Taken before the film is removed, so the deletion is not counted.
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    QFile::remove(film);
    return seconds;
}

// Sorts its own copy, so the caller's list keeps round order. An even count gives the upper
// middle: of 4 values, the third smallest.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::TempDataRoot home;
    QTemporaryDir work;
    FfmpegBin::overrideProgramDirForTesting(QStringLiteral(CORVANTA_RUNTIME_DIR));

    const QStringList clips{work.filePath(QStringLiteral("a.mp4")), work.filePath(QStringLiteral("b.mp4"))};
    testing::makeClip(clips.at(0), 640, 360, 10, true);
    testing::makeClip(clips.at(1), 360, 640, 10, true);

    // Text that is not a number converts to 0 and is raised to 1, so the lists are never empty.
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    QList<double> direct;
    QList<double> wrapped;
    for (int round = 0; round < rounds; ++round) {
        // Alternate the order so a warm cache or a busy machine favours neither side.
        if (round % 2 == 0) {
            direct << directRun(clips, work.filePath(QStringLiteral("direct.mp4")));
            wrapped << wrappedRun(clips);
        } else {
            wrapped << wrappedRun(clips);
            direct << directRun(clips, work.filePath(QStringLiteral("direct.mp4")));
        }
        std::printf("round %d: direct %.3f s, LocalVideoMerge %.3f s\n", round + 1, direct.last(), wrapped.last());
    }
    // The fastest run of each side, which may come from different rounds.
    const double best =
        *std::min_element(wrapped.begin(), wrapped.end()) / *std::min_element(direct.begin(), direct.end());
    std::printf("median: direct %.3f s, LocalVideoMerge %.3f s, ratio %.3f\n", median(direct), median(wrapped),
                median(wrapped) / median(direct));
    std::printf("best of %d: ratio %.3f (target <= 1.1)\n", rounds, best);
    return 0;
}
