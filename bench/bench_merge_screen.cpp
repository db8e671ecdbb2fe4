// Merging 20 clips from the merge screen (hosted as in the app, started with its button,
// until its result shows) against running the same ffmpeg command directly on the same
// clips. Target: the screen's median within 1.1x of ffmpeg's own.
#include "bench_wait.h"
#include "features/merge/merge_screen.h"
#include "services/local_video_merge.h"
#include "services/task_history_store.h"
#include "utils/ffmpeg_bin.h"
#include "../tests/modules/video_module_helpers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Makes 20 short clips, then in each round merges them once with ffmpeg directly and once by
// driving the merge screen like a user. The screen side gets its clips through a saved history
// record, waits for the restore, clicks the start button and times until the screen is idle again.
// Each screen run removes its film and closes the host, so the next round starts afresh. Either
// side ends the program on failure, as a failed merge has no useful time.
double directRun(const QStringList& clips, const QString& output)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(FfmpegBin::path(), LocalVideoMerge::arguments(clips, output));
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "direct ffmpeg failed: %s\n", process.readAllStandardError().constData());
        std::exit(1);
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

double screenRun(modtest::ModuleTestHost& host, const QStringList& clips)
{
    const QString id = TaskHistoryStore::newId(TaskModule::videoMerge);
    // The screen is opened by this id and takes its clips from the record, so the record has to be
    // written before openAt.
    videotest::writeRecord(host, id, "videoMerge", Json{{"videoPaths", json::fromStringList(clips)}});
    auto* screen = host.openAt<MergeScreen>(QStringLiteral("/merge"), id);
    // The restore must be over before the timer starts: it is not part of the merge, and the click
    // needs the clips in place.
    bench::waitOrEnd([screen] { return !screen->isRestoring(); }, 5000, "the merge screen's restore");
    QElapsedTimer timer;
    timer.start();
    uitest::click(uitest::button(screen, QStringLiteral("开始合并")));
    // Not busy is taken as the end of the merge, so the click must already have made the screen
    // busy when this is first checked.
    bench::waitOrEnd([screen] { return !screen->isBusy(); }, 10 * 60 * 1000, "the screen's merge to end");
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    // Being idle does not mean success; only a result path does. The error text may be absent,
    // hence the empty fallback.
    if (!screen->resultLocalPath()) {
        std::fprintf(stderr, "the screen's merge failed: %s\n", qPrintable(screen->errorText().value_or(QString())));
        std::exit(1);
    }
    QFile::remove(*screen->resultLocalPath());
    host.close();
    return seconds;
}

// Works on a copy, so the caller's list stays in round order; an even count gives the upper of the
// two middle values.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    FfmpegBin::overrideProgramDirForTesting(QStringLiteral(CORVANTA_RUNTIME_DIR));
    modtest::ModuleTestHost host;
    QTemporaryDir work;
    QStringList clips;
    for (int i = 0; i < 20; ++i) {
        clips << work.filePath(QStringLiteral("clip%1.mp4").arg(i));
        // Even clips are 640 x 360 and odd ones 360 x 640, so the merge has to deal with mixed
        // orientations. At 2 seconds each, the film is about 40 seconds long.
        testing::makeClip(clips.last(), i % 2 ? 360 : 640, i % 2 ? 640 : 360, 2, true);
    }
    // At least 3 rounds: an argument of 1, or one that is not a number, still gives 3.
    const int rounds = argc > 1 ? std::max(3, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    QList<double> direct;
    QList<double> screen;
    for (int round = 0; round < rounds; ++round) {
        // Alternate the order so a warm cache or a busy machine favours neither side.
        if (round % 2 == 0) {
            direct << directRun(clips, work.filePath(QStringLiteral("direct.mp4")));
            screen << screenRun(host, clips);
        } else {
            screen << screenRun(host, clips);
            direct << directRun(clips, work.filePath(QStringLiteral("direct.mp4")));
        }
        std::printf("round %d: ffmpeg %.3f s, merge screen %.3f s\n", round + 1, direct.last(), screen.last());
    }
    // A ratio of the two medians, not the median of each round's ratio, so the two values may come
    // from different rounds.
    const double ratio = median(screen) / median(direct);
    std::printf("median of %d: ffmpeg %.3f s, merge screen %.3f s, ratio %.3f (target <= 1.1)\n", rounds,
                median(direct), median(screen), ratio);
    return 0;
}
