/*
 * Tests merging and trimming of local videos, partly with the real ffmpeg on generated clips and
 * partly with a shell script that records its arguments and fails on demand. initTestCase() makes
 * the clips and the script once; init() then gives each test a new data root, clears the script's
 * variables and selects the real ffmpeg, which a test may swap for the script or for none. Results
 * are judged by probing films, hashing sources, reading the script's log and capturing standard
 * output. The program also has a second role: started with a special argument, it runs a merge
 * that its parent kills.
 */
#include "core/failures.h"
#include "core/http_client.h"
#include "core/plain_http_client.h"
#include "services/local_video_merge.h"
#include "services/local_video_trim.h"
#include "support/child_processes.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/fake_cloud_server.h"
#include "support/temp_data_root.h"
#include "support/test_clips.h"
#include "utils/child_process_group.h"
#include "utils/ffmpeg_bin.h"
#include "utils/local_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Stands in for ffmpeg where a test needs exact control: logs every call, answers the
// three-argument probe with $FAKE_DURATION, and otherwise acts as $FAKE_MODE says.
const char kFakeFfmpeg[] = R"(#!/bin/sh
{ echo "--call $#"; printf '%s\n' "$@"; } >> "$FAKE_LOG"
if [ "$#" -eq 3 ]; then
  if [ -n "$FAKE_DURATION" ]; then
    printf '  Duration: %s, start: 0.000000, bitrate: 900 kb/s\n' "$FAKE_DURATION" >&2
  fi
  exit 1
fi
for last; do :; done
case "$FAKE_MODE" in
  write) head -c "${FAKE_BYTES:-4096}" /dev/zero > "$last"; exit 0 ;;
  silent) exit 0 ;;
  fail) printf '%s' "$FAKE_STDERR" >&2; printf '%s' "$FAKE_STDOUT"; exit "${FAKE_EXIT:-1}" ;;
esac
exit 3
)";

// The files under `folder` that this process holds open.
QStringList openFilesUnder(const QString& folder)
{
    QStringList open;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        // readlink adds no terminating null, so the path is built from the returned length. A
        // descriptor that has closed meanwhile, such as the one used for listing this folder,
        // gives -1 and an empty path, which matches nothing.
        const ssize_t length = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof(target) - 1);
        const QString path = length > 0 ? QFile::decodeName(QByteArray(target, int(length))) : QString();
        // The added slash keeps a sibling whose name merely begins the same, such as "work-2"
        // beside "work", from being counted.
        if (path.startsWith(folder + QLatin1Char('/'))) {
            open.append(path);
        }
    }
    return open;
}

// A file that cannot be opened, or a folder, gives an empty hash. Callers rely on this: a missing
// source compares equal before and after an operation, and a file that appeared or vanished does
// not.
QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

void writeBytes(const QString& path, qint64 size, char fill)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The bytes reach the disk when `file` is destroyed at the end of this function, so callers
    // can use the finished file at once.
    file.write(QByteArray(size, fill));
}

// Pieces "err-00042;" so a tail shows which end of the text it came from.
QString numbered(const QString& prefix, int pieces)
{
    QString text;
    for (int i = 0; i < pieces; ++i) {
        // With a three-letter prefix a piece is exactly 10 characters long (3 + dash + 5 digits +
        // semicolon), so 60 pieces make 600 characters. The tests count on this when they work out
        // where a tail has to begin.
        text += prefix + QStringLiteral("-%1;").arg(i, 5, 10, QLatin1Char('0'));
    }
    return text;
}

// Collects what the process writes to its standard output meanwhile.
class StdoutCapture {
public:
    // Text already buffered is flushed first so that it goes to the real output and not into the
    // capture. The redirection is made on the descriptor, not on the stream, so it catches output
    // however the process writes it to standard output; m_saved keeps the way back.
    StdoutCapture()
    {
        m_file.open();
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        dup2(m_file.handle(), STDOUT_FILENO);
    }
    // Call this once, and before anything that may report a test result: until then QFAIL or a
    // failed comparison would print into the temporary file. There is no destructor that restores
    // the output, so each way out of a test has to pass here.
    QString finish()
    {
        // Buffered text has to be flushed while the descriptor still points at the file; after the
        // dup2 below it would come out on the real output and be missing from the result.
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        // The duplicated descriptor shares its file position with m_file, so after the writes the
        // position is at the end and reading from there would give nothing.
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

// This program started as the parent of a merge (see main): merges the clips named on the
// command line, says "ffmpeg <pid>" once its ffmpeg runs, and goes on until it is killed.
int mergeUntilKilled(const QStringList& clips)
{
    FfmpegBin::overrideProgramDirForTesting(QStringLiteral(CORVANTA_RUNTIME_DIR));
    LocalVideoMerge merge;
    // A QCoro task starts running as soon as it is called, so nothing has to await it; the event
    // loop below carries it on. The variable only keeps the task in hand until the process is
    // killed.
    QCoro::Task<QString> running = merge.merge(clips);
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &look, [&look] {
        const QList<qint64> ffmpeg = testing::childProcesses(QStringLiteral("ffmpeg"));
        if (!ffmpeg.isEmpty()) {
            std::printf("ffmpeg %lld\n", static_cast<long long>(ffmpeg.first()));
            // Standard output is a pipe here and therefore fully buffered; without the flush the
            // parent would wait for a line that stays in this process.
            std::fflush(stdout);
            look.stop();
        }
    });
    look.start(10);
    return QCoreApplication::exec();
}

// Turns the exception's type into a word that a data table can hold. "plain" means a Failure that
// is neither of the two classes, which is what a merge gives when ffmpeg is found but cannot be
// started.
QString failureKind(const Failure& failure)
{
    if (dynamic_cast<const ArgumentError*>(&failure)) {
        return QStringLiteral("argument");
    }
    if (dynamic_cast<const StateError*>(&failure)) {
        return QStringLiteral("state");
    }
    return QStringLiteral("plain");
}

}  // namespace

class TestLocalVideo : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_tmp;    // the process's temporary folder, private to this run
    QTemporaryDir m_clips;  // clips made once for every test
    // Holds the script as ffmpeg/<executable name>, the layout the search looks for, and beside
    // that folder the log of its calls.
    QTemporaryDir m_fakeProgram;
    // Made anew by init() and dropped by cleanup(), so films and copied sources of one test are
    // not there for the next.
    std::unique_ptr<testing::TempDataRoot> m_home;

    QString clip(const QString& name) const { return m_clips.filePath(name); }
    QString fakeLog() const { return m_fakeProgram.filePath(QStringLiteral("calls.log")); }

    void useRealFfmpeg() { FfmpegBin::overrideProgramDirForTesting(QStringLiteral(CORVANTA_RUNTIME_DIR)); }
    // The script inherits this process's environment, so variables set with qputenv before the
    // merge or trim starts decide what it does. A mode it does not know makes it exit with 3.
    void useFakeFfmpeg(const QByteArray& mode)
    {
        FfmpegBin::overrideProgramDirForTesting(m_fakeProgram.path());
        qputenv("FAKE_MODE", mode);
    }
    // Points the search at the test's own data root, where no test puts an ffmpeg. It needs
    // m_home, so it can be used only after init().
    void useNoFfmpeg() { FfmpegBin::overrideProgramDirForTesting(m_home->home()); }

    // Argument lists of the fake's calls, in order.
    QList<QStringList> fakeCalls() const
    {
        // A call is logged as "--call 3" followed by one line per argument, and is read back into
        // one list. Blank lines are skipped, so an empty argument would not show up here. No log
        // file means that the script was not called, which gives an empty list.
        QFile file(fakeLog());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QList<QStringList> calls;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("--call "))) {
                calls.append(QStringList());
            } else if (!calls.isEmpty() && !line.isEmpty()) {
                calls.last().append(line);
            }
        }
        return calls;
    }

    // A copy of a made clip inside the data root, as the app's own files are.
    QString copyToVideos(const QString& name, const QString& as)
    {
        // A successful trim deletes its source. Trims therefore work on a copy, and the shared
        // clips in m_clips stay for the tests that follow.
        const QString dir = m_home->path(QStringLiteral("Documents/Corvanta/videos"));
        QDir().mkpath(dir);
        const QString target = QDir(dir).filePath(as);
        QFile::copy(clip(name), target);
        return target;
    }

    // Finds trim results by the "-cut-" in their names, so the source beside them is not counted.
    QStringList cutFilesIn(const QString& dir) const
    {
        return QDir(dir).entryList({QStringLiteral("*-cut-*")}, QDir::Files);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // From here on QDir::tempPath() is a folder that only this run uses. Without it the search
        // for left-over "corvanta-merge-*" folders in cleanup() could trip over those of another
        // process.
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        QVERIFY(m_clips.isValid());
        testing::makeClip(clip(QStringLiteral("landscape.mp4")), 320, 180, 1, true);
        testing::makeClip(clip(QStringLiteral("portrait.mp4")), 180, 320, 1, true);
        testing::makeClip(clip(QStringLiteral("square.mp4")), 240, 240, 1, true);
        testing::makeClip(clip(QStringLiteral("silent.mp4")), 320, 180, 1, false);
        testing::makeClip(clip(QStringLiteral("two-seconds.mp4")), 176, 144, 2, true);
        QByteArray noise(4096, '\0');
        for (int i = 0; i < noise.size(); ++i) {
            // A fixed formula gives the same junk on each run, with values from 0 to 250: byte 0
            // is 13, byte 1 is 7932 % 251 = 151. At 4096 bytes the file is big enough to pass the
            // merge's size check, so it is ffmpeg that rejects it.
            noise[i] = static_cast<char>((i * 7919 + 13) % 251);
        }
        QFile broken(clip(QStringLiteral("broken.mp4")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(noise);
        broken.close();

        const QString fake = m_fakeProgram.filePath(QStringLiteral("ffmpeg/") + FfmpegBin::executableName());
        QDir().mkpath(QFileInfo(fake).absolutePath());
        QFile script(fake);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(kFakeFfmpeg);
        script.close();
        // The script is started directly through its "#!" line, which the system allows only for a
        // file with execute permission.
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        // Set once for the whole run, as the log's place does not change; init() deletes the log
        // itself and leaves this variable out of those it clears.
        qputenv("FAKE_LOG", QFile::encodeName(fakeLog()));
    }

    void init()
    {
        m_home = std::make_unique<testing::TempDataRoot>();
        QFile::remove(fakeLog());
        // These variables belong to the process and would otherwise carry over: a FAKE_DURATION
        // left from one row would give the next row's probe an answer it did not ask for.
        for (const char* name :
             {"FAKE_MODE", "FAKE_BYTES", "FAKE_DURATION", "FAKE_STDERR", "FAKE_STDOUT", "FAKE_EXIT"}) {
            qunsetenv(name);
        }
        useRealFfmpeg();
    }

    void cleanup()
    {
        // Whatever the outcome, no merge leaves its working folder behind.
        QCOMPARE(QDir(QDir::tempPath()).entryList({QStringLiteral("corvanta-merge-*")}, QDir::AllEntries),
                 QStringList());
        FfmpegBin::overrideProgramDirForTesting(QString());
        m_home.reset();
    }

    // ---- merge ----

    void mergeMakesOnePortraitFilm_data()
    {
        QTest::addColumn<QStringList>("clips");
        QTest::newRow("landscape then portrait") << QStringList{"landscape.mp4", "portrait.mp4"};
        QTest::newRow("square, landscape, portrait") << QStringList{"square.mp4", "landscape.mp4", "portrait.mp4"};
    }
    void mergeMakesOnePortraitFilm()
    {
        QFETCH(QStringList, clips);
        QStringList sources;
        QList<QByteArray> hashes;
        double expected = 0;
        for (const QString& name : clips) {
            sources << clip(name);
            hashes << fileHash(clip(name));
            // Clip lengths are measured rather than taken as 1 s, since encoding can make them
            // slightly longer than requested.
            expected += testing::probeClip(clip(name)).durationSec;
        }
        // Has to exist before the merge starts, so that its watch covers the whole run, including
        // the start of ffmpeg and any copying of the clips.
        testing::EventLoopChecker loop;
        LocalVideoMerge merge;
        const QString film = testing::await(merge.merge(sources), 60000);
        QVERIFY2(!loop.stalled(),
                 qPrintable(QStringLiteral("the merge blocked the event loop for %1 ms").arg(loop.longestStallMs())));

        QCOMPARE(QFileInfo(film).absolutePath(), m_home->path(QStringLiteral("Documents/Corvanta/output")));
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^merge-[0-9a-f]{6}\.mp4$)"))
                     .match(QFileInfo(film).fileName())
                     .hasMatch(),
                 qPrintable(film));
        const testing::ClipInfo info = testing::probeClip(film);
        QCOMPARE(info.width, 720);
        QCOMPARE(info.height, 1280);
        QVERIFY(info.hasAudio);
        // Frame and audio block boundaries shift the length a little, so the film may differ from
        // the sum by less than 0.15 s. A dropped or doubled one-second clip falls far outside
        // that.
        QVERIFY2(qAbs(info.durationSec - expected) < 0.15,
                 qPrintable(QStringLiteral("%1 s for %2 s").arg(info.durationSec).arg(expected)));
        for (int i = 0; i < clips.size(); ++i) {
            QCOMPARE(fileHash(sources.at(i)), hashes.at(i));
        }

        // Each clip keeps its slot, with black bars where its shape is wider than the film's
        // (square and landscape leave at least 280 rows above the picture).
        double slotStart = 0;
        for (const QString& source : sources) {
            const testing::ClipInfo part = testing::probeClip(source);
            // Looks half a second into the slot, about the middle of a one-second clip and well
            // away from the cuts: roughly 0.5 s for the first clip and 1.5 s for the second.
            const QByteArray frame = testing::grayFrame(film, slotStart + 0.5);
            QCOMPARE(frame.size(), 720 * 1280);
            qint64 sum = 0;
            // Averages the brightness of the top 250 rows. A 320x180 clip becomes 720x405 and
            // leaves about 437 black rows above it, and a square one becomes 720x720 and leaves
            // 280, so for both the sample lies wholly in the bar.
            for (int i = 0; i < 250 * 720; ++i) {
                sum += static_cast<unsigned char>(frame.at(i));
            }
            const double topLuma = static_cast<double>(sum) / (250 * 720);
            // Compares the two shapes by cross-multiplying, which avoids rounding. For 320x180 it
            // is 409600 > 129600, so a bar is expected; for 180x320 both sides are 230400, the
            // picture fills the frame and the top must not be dark.
            const bool wider = part.width * 1280 > part.height * 720;
            QVERIFY2((topLuma < 20) == wider, qPrintable(QStringLiteral("%1: %2").arg(source).arg(topLuma)));
            slotStart += part.durationSec;
        }
    }

    void mergeFailures_data()
    {
        QTest::addColumn<QStringList>("sources");  // clip names or {placeholders}
        QTest::addColumn<bool>("withFfmpeg");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");   // exact, after placeholders are filled in
        QTest::addColumn<QString>("contains");  // instead: ffmpeg's own words in the message
        const QString tooFew = QStringLiteral("至少需要 2 段视频");
        const QString noExe = QStringLiteral("未找到自带 ffmpeg（期望位于安装目录 ffmpeg/ffmpeg.exe）。请运行 "
                                             "scripts/ensure-ffmpeg-windows 后重新构建，勿依赖系统 PATH。");
        QTest::newRow("no source") << QStringList{} << true << "argument" << tooFew << QString();
        // Passing without ffmpeg shows the order of the checks: the number of clips is judged
        // first, so the caller hears about that and not about the missing program.
        QTest::newRow("one source, before looking for ffmpeg")
            << QStringList{"landscape.mp4"} << false << "argument" << tooFew << QString();
        QTest::newRow("no ffmpeg") << QStringList{"landscape.mp4", "portrait.mp4"} << false << "state" << noExe
                                   << QString();
        QTest::newRow("missing clip") << QStringList{"landscape.mp4", "{missing}"} << true << "state"
                                      << "无法读取视频：{missing}" << QString();
        QTest::newRow("folder as clip") << QStringList{"landscape.mp4", "{folder}"} << true << "state"
                                        << "无法读取视频：{folder}" << QString();
        // Only a lower-case scheme makes a source a web address. This one is treated as a file
        // name, so nothing is requested and the message is the one for an unreadable file.
        QTest::newRow("capital HTTP is a path")
            << QStringList{"landscape.mp4", "HTTP://127.0.0.1:9/a.mp4"} << true << "state"
            << "无法读取视频：HTTP://127.0.0.1:9/a.mp4" << QString();
        QTest::newRow("second clip of 511 bytes") << QStringList{"landscape.mp4", "{tiny511}"} << true << "state"
                                                  << "第 2 段视频无效：{tiny511}" << QString();
        QTest::newRow("first clip of 511 bytes") << QStringList{"{tiny511}", "landscape.mp4"} << true << "state"
                                                 << "第 1 段视频无效：{tiny511}" << QString();
        // Together with the 511-byte rows this fixes the limit at 512 bytes. The file is still not
        // a video, so it passes the merge's own check and the failure then comes from ffmpeg.
        QTest::newRow("512 bytes pass the size check")
            << QStringList{"landscape.mp4", "{tiny512}"} << true << "state" << QString() << "Invalid data";
        // The filter graph asks for the sound of each clip, so a clip without an audio stream
        // makes ffmpeg refuse the whole graph.
        QTest::newRow("clip without sound")
            << QStringList{"landscape.mp4", "silent.mp4"} << true << "state" << QString() << "matches no streams";
        QTest::newRow("broken clip") << QStringList{"broken.mp4", "portrait.mp4"} << true << "state" << QString()
                                     << "Invalid data";
    }
    void mergeFailures()
    {
        QFETCH(QStringList, sources);
        QFETCH(bool, withFfmpeg);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(QString, contains);
        const QString tiny511 = m_home->path(QStringLiteral("tiny511.mp4"));
        const QString tiny512 = m_home->path(QStringLiteral("tiny512.mp4"));
        writeBytes(tiny511, 511, 'x');
        writeBytes(tiny512, 512, 'x');
        const QMap<QString, QString> placeholders{{"{missing}", m_home->path(QStringLiteral("nope.mp4"))},
                                                  {"{folder}", m_home->home()},
                                                  {"{tiny511}", tiny511},
                                                  {"{tiny512}", tiny512}};
        QMap<QString, QByteArray> before;
        for (QString& source : sources) {
            if (placeholders.contains(source)) {
                source = placeholders.value(source);
            } else if (!source.contains(QStringLiteral("://"))) {
                // Plain names are clips from m_clips. Anything with "://" is passed on as it
                // stands, and placeholders were already swapped for real paths in the branch
                // above.
                source = clip(source);
            }
            before.insert(source, fileHash(source));
        }
        // The paths are known only now that the data root exists, so the expected message is
        // completed here, after the table row was fetched.
        for (auto it = placeholders.begin(); it != placeholders.end(); ++it) {
            message.replace(it.key(), it.value());
        }
        if (!withFfmpeg) {
            useNoFfmpeg();
        }
        StdoutCapture out;
        try {
            LocalVideoMerge merge;
            testing::await(merge.merge(sources), 60000);
            out.finish();
            QFAIL("the merge succeeded");
        } catch (const Failure& failure) {
            const QString printed = out.finish();
            QCOMPARE(failureKind(failure), kind);
            // An exact message means the merge stopped before ffmpeg ran: nothing is printed and
            // the output folder stays empty. Otherwise ffmpeg itself failed; its words form the
            // message, cut to at most 500 characters, and the printed text has to contain that
            // same message.
            if (contains.isEmpty()) {
                QCOMPARE(failure.message(), message);
                QCOMPARE(printed, QString());
                QCOMPARE(QDir(m_home->path(QStringLiteral("Documents/Corvanta/output"))).entryList(QDir::Files),
                         QStringList());
            } else {
                QVERIFY2(failure.message().contains(contains), qPrintable(failure.message()));
                QVERIFY(failure.message().size() <= 500);
                QVERIFY(printed.startsWith(QStringLiteral("[ffmpeg merge] ")));
                QVERIFY(printed.contains(failure.message()));
            }
        }
        // Merging must leave its sources alone even when it fails. For a missing file or a folder
        // both hashes are empty and still compare equal.
        for (auto it = before.begin(); it != before.end(); ++it) {
            QCOMPARE(fileHash(it.key()), it.value());
        }
    }

    void mergeDownloadsWebClips()
    {
        testing::FakeCloudServer server;
        server.on(QStringLiteral("GET"), QStringLiteral("/media/portrait.mp4"),
                  testing::FakeAnswer::file(clip(QStringLiteral("portrait.mp4")), "video/mp4"));
        LocalVideoMerge merge(std::make_shared<PlainHttpClient>());
        const QString film = testing::await(
            merge.merge({clip(QStringLiteral("landscape.mp4")), server.url() + QStringLiteral("/media/portrait.mp4")}),
            60000);
        // One request per web clip: the film is made from the downloaded copy, and ffmpeg does not
        // fetch the address a second time.
        QCOMPARE(server.countOf(QStringLiteral("GET"), QStringLiteral("/media/portrait.mp4")), 1);
        const testing::ClipInfo info = testing::probeClip(film);
        QCOMPARE(info.height, 1280);
        QVERIFY(qAbs(info.durationSec - 2.0) < 0.15);
    }

    void mergePassesDownloadFailuresOn()
    {
        testing::FakeCloudServer server;
        // The server was given no answer for this path, so it replies 404. The download's own
        // exception has to reach the caller unchanged, with status and address, and not be turned
        // into a merge error.
        const QString missing = server.url() + QStringLiteral("/media/gone.mp4");
        try {
            LocalVideoMerge merge;
            testing::await(merge.merge({clip(QStringLiteral("landscape.mp4")), missing}), 30000);
            QFAIL("the merge succeeded");
        } catch (const HttpFailure& failure) {
            QCOMPARE(failure.status(), std::optional<int>(404));
            QCOMPARE(failure.request().fullUrl, missing);
        }
    }

    void mergeArgumentList()
    {
        useFakeFfmpeg("write");
        LocalVideoMerge merge;
        const QString film =
            testing::await(merge.merge({clip(QStringLiteral("landscape.mp4")), clip(QStringLiteral("portrait.mp4"))}));
        const QList<QStringList> calls = fakeCalls();
        QCOMPARE(calls.size(), 1);
        const QStringList args = calls.first();
        // Two leading options, "-i" and a path for each clip, and 19 further arguments from
        // "-filter_complex" to the film's path: 2 + 4 + 19 = 25 for two clips.
        QCOMPARE(args.size(), 2 + 2 * 2 + 19);
        // Skips the six characters of "merge-" and takes the six hex digits after them. The
        // working folder carries the same tag, so a film and its folder can be matched.
        const QString tag = QFileInfo(film).fileName().mid(6, 6);
        // Index 3 is the first input path, after "-hide_banner", "-y" and "-i". ffmpeg is given
        // numbered copies in the working folder and not the caller's own paths.
        const QFileInfo part0(args.at(3));
        QCOMPARE(part0.fileName(), QStringLiteral("part-0.mp4"));
        QVERIFY2(part0.absolutePath().startsWith(
                     QDir(QDir::tempPath()).filePath(QStringLiteral("corvanta-merge-") + tag + QLatin1Char('-'))),
                 qPrintable(part0.absolutePath()));
        const QString part1 = QDir(part0.absolutePath()).filePath(QStringLiteral("part-1.mp4"));
        // Each picture is shrunk or enlarged to fit 720x1280 and centred on a padded frame, then
        // given the same frame rate and pixel format; each sound track gets one sample format,
        // rate and channel layout. concat joins only streams with matching properties, so these
        // steps come before it. Resetting the timestamps makes each part start at zero.
        const QString graph =
            QStringLiteral("[0:v]scale=720:1280:force_original_aspect_ratio=decrease,pad=720:1280:(ow-iw)/2:(oh-ih)/"
                           "2,setsar=1,fps=24,format=yuv420p,setpts=PTS-STARTPTS[v0];"
                           "[0:a]aformat=sample_fmts=fltp:sample_rates=44100:channel_layouts=mono,aresample=async=1:"
                           "first_pts=0,asetpts=PTS-STARTPTS[a0];"
                           "[1:v]scale=720:1280:force_original_aspect_ratio=decrease,pad=720:1280:(ow-iw)/2:(oh-ih)/"
                           "2,setsar=1,fps=24,format=yuv420p,setpts=PTS-STARTPTS[v1];"
                           "[1:a]aformat=sample_fmts=fltp:sample_rates=44100:channel_layouts=mono,aresample=async=1:"
                           "first_pts=0,asetpts=PTS-STARTPTS[a1];"
                           "[v0][a0][v1][a1]concat=n=2:v=1:a=1[vout][aout]");
        const QStringList expected{
            "-hide_banner", "-y",        "-i",         args.at(3), "-i",     part1,  "-filter_complex",
            graph,          "-map",      "[vout]",     "-map",     "[aout]", "-c:v", "libx264",
            "-preset",      "veryfast",  "-crf",       "18",       "-c:a",   "aac",  "-b:a",
            "192k",         "-movflags", "+faststart", film};
        QCOMPARE(args, expected);

        // Clears the log so that the first call found below belongs to the second merge. That
        // merge names the same clip twice, which must still give two separate inputs.
        QFile::remove(fakeLog());
        testing::await(merge.merge({clip(QStringLiteral("square.mp4")), clip(QStringLiteral("square.mp4")),
                                    clip(QStringLiteral("portrait.mp4"))}));
        const QStringList three = fakeCalls().value(0);
        QCOMPARE(three.size(), 2 + 2 * 3 + 19);
        // With three clips the inputs fill indexes 2 to 7 and "-filter_complex" is 8, so the graph
        // is at 9. Its end shows the pairs in clip order and the count n=3.
        QVERIFY(three.at(9).endsWith(QStringLiteral("[v0][a0][v1][a1][v2][a2]concat=n=3:v=1:a=1[vout][aout]")));
    }

    void mergeChecksFfmpegsAnswer_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("stderrText");
        QTest::addColumn<QByteArray>("exitCode");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");  // empty: success
        // 600 characters, of which the last 500 begin at "err-00010;". Since the pieces are
        // numbered, a message cut from the wrong end would not match.
        const QString long600 = numbered(QStringLiteral("err"), 60);
        const QString long500 = numbered(QStringLiteral("err"), 50);
        QTest::newRow("600 characters keep the last 500") << QByteArray("fail") << "\n  " + long600 + "\n"
                                                          << QByteArray("1") << QByteArray() << long600.right(500);
        QTest::newRow("500 characters stay whole")
            << QByteArray("fail") << long500 << QByteArray("1") << QByteArray() << long500;
        QTest::newRow("empty error text") << QByteArray("fail") << QString() << QByteArray("1") << QByteArray()
                                          << QStringLiteral("ffmpeg 合并失败 (exit 1)");
        QTest::newRow("white space only") << QByteArray("fail") << QStringLiteral(" \n\t ") << QByteArray("7")
                                          << QByteArray() << QStringLiteral("ffmpeg 合并失败 (exit 7)");
        QTest::newRow("exit 0 without a film") << QByteArray("silent") << QString() << QByteArray() << QByteArray()
                                               << QStringLiteral("ffmpeg 未产出成片文件");
        // This row and the next fix the smallest film accepted at 1024 bytes. Exit code 0 is not
        // enough: a film that is missing or smaller counts as not made.
        QTest::newRow("film of 1023 bytes") << QByteArray("write") << QString() << QByteArray() << QByteArray("1023")
                                            << QStringLiteral("ffmpeg 未产出成片文件");
        QTest::newRow("film of 1024 bytes")
            << QByteArray("write") << QString() << QByteArray() << QByteArray("1024") << QString();
    }
    void mergeChecksFfmpegsAnswer()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QString, stderrText);
        QFETCH(QByteArray, exitCode);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        useFakeFfmpeg(mode);
        qputenv("FAKE_STDERR", stderrText.toUtf8());
        // Present in every row so that a merge that mixed standard output into its message would
        // fail the exact comparison.
        qputenv("FAKE_STDOUT", "stdout is not read by the merge");
        if (!exitCode.isEmpty()) {
            qputenv("FAKE_EXIT", exitCode);
        }
        // Left unset, the script writes its default of 4096 bytes; in these rows a size is given
        // just where the script is meant to write a film.
        if (!bytes.isEmpty()) {
            qputenv("FAKE_BYTES", bytes);
        }
        const QStringList sources{clip(QStringLiteral("landscape.mp4")), clip(QStringLiteral("portrait.mp4"))};
        LocalVideoMerge merge;
        StdoutCapture out;
        if (message.isEmpty()) {
            const QString film = testing::await(merge.merge(sources));
            out.finish();
            QCOMPARE(QFileInfo(film).size(), bytes.toLongLong());
            return;
        }
        try {
            testing::await(merge.merge(sources));
            out.finish();
            QFAIL("the merge succeeded");
        } catch (const StateError& error) {
            const QString printed = out.finish();
            QCOMPARE(error.message(), message);
            if (mode == "fail") {
                // The printed text is the whole trimmed error output, while the message holds at
                // most its last 500 characters. In the 600-character row the two therefore differ.
                // When ffmpeg exits with 0, nothing is printed.
                QCOMPARE(printed, QStringLiteral("[ffmpeg merge] ") + stderrText.trimmed() + QLatin1Char('\n'));
            } else {
                QCOMPARE(printed, QString());
            }
        }
        // A short film stays for the caller to see; nothing else is written.
        const QStringList written =
            QDir(m_home->path(QStringLiteral("Documents/Corvanta/output"))).entryList(QDir::Files);
        // The 1023-byte row is the one failing row with a size, and its file is expected to
        // remain; in the others the script wrote nothing.
        QCOMPARE(written.size(), bytes.isEmpty() ? 0 : 1);
    }

    void mergeWhenFfmpegCannotStart()
    {
        QTemporaryDir program;
        const QString exe = program.filePath(QStringLiteral("ffmpeg/") + FfmpegBin::executableName());
        QDir().mkpath(QFileInfo(exe).absolutePath());
        writeBytes(exe, 64, 'x');
        // Without execute permission the file is still found by the search, but the system refuses
        // to start it. This gives a failure of kind "plain", unlike the "state" failure for a
        // program that is not found.
        QFile(exe).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        FfmpegBin::overrideProgramDirForTesting(program.path());
        try {
            LocalVideoMerge merge;
            testing::await(merge.merge({clip(QStringLiteral("landscape.mp4")), clip(QStringLiteral("portrait.mp4"))}));
            QFAIL("the merge succeeded");
        } catch (const Failure& failure) {
            QCOMPARE(failureKind(failure), QStringLiteral("plain"));
            QVERIFY(!failure.message().isEmpty());
        }
    }

    void mergeRunsOnAfterItsOwnerIsGone()
    {
        useFakeFfmpeg("write");
        testing::FakeCloudServer server;
        server.on(QStringLiteral("GET"), QStringLiteral("/media/*"),
                  testing::FakeAnswer::file(clip(QStringLiteral("portrait.mp4")), "video/mp4").delayed(200));
        auto merge = std::make_unique<LocalVideoMerge>(std::make_shared<PlainHttpClient>());
        QCoro::Task<QString> running = merge->merge(
            {server.url() + QStringLiteral("/media/a.mp4"), server.url() + QStringLiteral("/media/b.mp4")});
        // Waits until the first download is under way. The delayed answers keep it unfinished, so
        // the owner is destroyed in the middle of the work and not before or after it.
        QVERIFY(server.waitForRequests(1));
        // The screen that started it closes: the merge still runs to its end.
        merge.reset();
        const QString film = testing::await(std::move(running), 60000);
        QVERIFY(QFileInfo(film).size() >= 1024);
        // The second clip was still fetched, once, and the film was made: the running task must
        // not use anything that belonged to the destroyed object.
        QCOMPARE(server.countOf(QStringLiteral("GET"), QStringLiteral("/media/b.mp4")), 1);
    }

    // The program's end while a clip downloads into a merge's folder stops the download at
    // once: the program lets go of the clip's file before the folder goes (Windows refuses to
    // delete a file that is open), no folder is left, and the merge fails without fetching the
    // clips after it.
    void programsEndStopsAClipsDownload()
    {
        useFakeFfmpeg("write");
        testing::FakeCloudServer server;
        // An answer that does not come holds the merge at its second clip for as long as the test
        // needs, so the end of the program is certain to fall into a download.
        server.on(QStringLiteral("GET"), QStringLiteral("/media/slow.mp4"), testing::FakeAnswer::neverAnswers());
        server.on(QStringLiteral("GET"), QStringLiteral("/media/next.mp4"),
                  testing::FakeAnswer::file(clip(QStringLiteral("portrait.mp4")), "video/mp4"));
        LocalVideoMerge merge;
        QCoro::Task<QString> running =
            merge.merge({clip(QStringLiteral("landscape.mp4")), server.url() + QStringLiteral("/media/slow.mp4"),
                         server.url() + QStringLiteral("/media/next.mp4")});
        QVERIFY(server.waitForRequests(1, 30000));
        const QStringList folders = QDir(QDir::tempPath()).entryList({QStringLiteral("corvanta-merge-*")}, QDir::Dirs);
        QCOMPARE(folders.size(), 1);
        const QString folder = QDir(QDir::tempPath()).filePath(folders.first());
        // Makes sure the clip's file really is open at this point; otherwise the check after
        // endAll() would pass without showing anything.
        QVERIFY(!openFilesUnder(folder).isEmpty());

        // The event loop does not run between this call and the two checks after it. Closing the
        // file and removing the folder therefore have to be finished when endAll() returns, and
        // cannot be left to a later callback.
        ChildProcessGroup::endAll();
        QCOMPARE(openFilesUnder(folder), QStringList());
        QVERIFY(!QFileInfo::exists(folder));
        try {
            testing::await(std::move(running), 10000);
            QFAIL("the merge succeeded");
        } catch (const Failure& failure) {
            QVERIFY2(failure.message().startsWith(QStringLiteral("程序已退出")), qPrintable(failure.message()));
        }
        // The merge must not go on to the next clip or to ffmpeg once its download was cut short,
        // so the server saw no request for it and the script has no call.
        QCOMPARE(server.countOf(QStringLiteral("GET"), QStringLiteral("/media/next.mp4")), 0);
        QVERIFY(fakeCalls().isEmpty());
    }

    // Once the program's end has ended a group, its copies and downloads fail at once and make
    // nothing: no target, no folder (a merge's next clip must not bring its removed folder back),
    // no request. A copy that the end stops between two blocks leaves no part of its target.
    void groupWorkAfterTheEndMakesNothing()
    {
        testing::FakeCloudServer server;
        server.on(QStringLiteral("GET"), QStringLiteral("/media/*"),
                  testing::FakeAnswer::file(clip(QStringLiteral("portrait.mp4")), "video/mp4"));
        // This folder is never created here. If it exists later, the copy or the download has made
        // it.
        const QString gone = QDir(m_tmp.path()).filePath(QStringLiteral("removed-work"));
        ChildProcessGroup group({gone});
        ChildProcessGroup::endAll();
        // True only when the work failed with the message for an ended program. Finishing
        // normally, or failing for another reason such as a missing folder, gives false and fails
        // the check.
        const auto endedFailure = [](QCoro::Task<> work) {
            try {
                testing::await(std::move(work), 10000);
            } catch (const Failure& failure) {
                return failure.message().startsWith(QStringLiteral("程序已退出"));
            }
            return false;
        };
        QVERIFY(endedFailure(group.copy(clip(QStringLiteral("landscape.mp4")), QDir(gone).filePath("part-0.mp4"))));
        QVERIFY(endedFailure(group.download(std::make_shared<PlainHttpClient>(),
                                            server.url() + QStringLiteral("/media/a.mp4"),
                                            QDir(gone).filePath("part-1.mp4"))));
        QVERIFY(!QFileInfo::exists(gone));
        QCOMPARE(server.requests().size(), 0);

        const QString source = QDir(m_tmp.path()).filePath(QStringLiteral("three-blocks.bin"));
        // 3 << 20 is 3145728 bytes (3 MiB), large enough that the copy has to ask more than once
        // whether to stop.
        writeBytes(source, 3 << 20, 'c');
        const QString target = QDir(m_tmp.path()).filePath(QStringLiteral("stopped-copy.bin"));
        int asked = 0;
        // The callback answers no to the first question and yes to the second, so the copy is
        // stopped after it has begun. `asked` must then be exactly 2: after a yes there is no
        // further question and no further copying.
        QVERIFY(!LocalFiles::copyUnlessStopped(source, target, [&asked] { return ++asked > 1; }));
        QCOMPARE(asked, 2);
        QVERIFY(!QFileInfo::exists(target));
        // The same source and target without a stop give a complete copy, which shows that the
        // stopped attempt left nothing in the way.
        QVERIFY(LocalFiles::copyUnlessStopped(source, target, [] { return false; }));
        QCOMPARE(fileHash(target), fileHash(source));
        QVERIFY(QFile::remove(source) && QFile::remove(target));
    }

    void mergesMayOverlap()
    {
        useFakeFfmpeg("write");
        const QStringList sources{clip(QStringLiteral("square.mp4")), clip(QStringLiteral("landscape.mp4"))};
        LocalVideoMerge merge;
        QStringList films;
        // Both tasks start when they are called, so the second merge begins before the first is
        // awaited and the two overlap. The lambda is kept in a variable because its coroutine
        // reaches the captured names through the lambda object, which has to live until runFor()
        // is done.
        auto both = [&]() -> QCoro::Task<> {
            auto first = merge.merge(sources);
            auto second = merge.merge(sources);
            films << co_await std::move(first) << co_await std::move(second);
        };
        QVERIFY(testing::runFor(both(), 60000));
        QCOMPARE(films.size(), 2);
        // Both merges have the same sources and the same owner, so only the random part of the
        // name keeps one film from overwriting the other.
        QVERIFY(films.at(0) != films.at(1));
        QVERIFY(QFileInfo(films.at(0)).size() >= 1024);
        QVERIFY(QFileInfo(films.at(1)).size() >= 1024);
        QCOMPARE(fakeCalls().size(), 2);
    }

    // However the program ends, its ffmpeg ends with it: here the program is killed outright,
    // so nothing of its own runs at the end, and the system ends the child.
    void ffmpegEndsWhenItsProgramIsKilled()
    {
        // Three times thirty seconds keep ffmpeg busy long enough to be seen and then killed with
        // its parent. The clip takes time to make and serves this test alone, so it is not built
        // with the others.
        const QString longClip = clip(QStringLiteral("thirty-seconds.mp4"));
        if (!QFileInfo::exists(longClip)) {
            testing::makeClip(longClip, 320, 180, 30, true);
        }
        QTemporaryDir helperTmp;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A program that is killed cannot tidy up, so its working folder stays behind. It goes
        // into a folder of this test's own, where cleanup() does not find it and which is removed
        // at the end.
        environment.insert(QStringLiteral("TMPDIR"), helperTmp.path());
        QProcess parent;
        parent.setProcessEnvironment(environment);
        parent.setStandardInputFile(QProcess::nullDevice());
        parent.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--merge-until-killed"), longClip, longClip, longClip});
        // Also ends when the helper has exited, so that an early crash is reported at once and not
        // after 30 seconds; the line read below is then empty and fails the next check.
        QTRY_VERIFY_WITH_TIMEOUT(parent.canReadLine() || parent.state() == QProcess::NotRunning, 30000);
        const QByteArray said = parent.readLine().trimmed();
        QVERIFY2(said.startsWith("ffmpeg "), said.constData());
        const qint64 ffmpeg = said.mid(7).toLongLong();
        // A failed check returns from the test at once; the guard then still ends an ffmpeg that
        // outlived its parent, so that none goes on encoding after the run.
        const auto killLeft = qScopeGuard([ffmpeg] { testing::killLeft({ffmpeg}); });
        QVERIFY(testing::isRunning(ffmpeg));
        parent.kill();
        QVERIFY(parent.waitForFinished(10000));
        // The system ends the child shortly after the parent, not in the same instant, so this is
        // polled for up to 5 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!testing::isRunning(ffmpeg), 5000);
    }

    // ---- trim ----

    void trimKeepsTheRange_data()
    {
        QTest::addColumn<int>("startMs");
        QTest::addColumn<int>("endMs");
        QTest::newRow("middle second") << 500 << 1500;
        // The shortest range allowed; the 199 ms row of the failures is the first one refused.
        QTest::newRow("exactly 200 ms") << 0 << 200;
    }
    void trimKeepsTheRange()
    {
        QFETCH(int, startMs);
        QFETCH(int, endMs);
        // Two dots in the name show that only the last suffix goes: "clip.final.mov" becomes
        // "clip.final-cut-...", with the ending .mp4 whatever the source had.
        const QString source = copyToVideos(QStringLiteral("two-seconds.mp4"), QStringLiteral("clip.final.mov"));
        testing::EventLoopChecker loop;
        LocalVideoTrim trim;
        const QString output = testing::await(
            trim.trimToNewFile(source, std::chrono::milliseconds(startMs), std::chrono::milliseconds(endMs)), 30000);
        QVERIFY2(!loop.stalled(),
                 qPrintable(QStringLiteral("the trim blocked the event loop for %1 ms").arg(loop.longestStallMs())));

        // A successful trim replaces its source: the new file lies in the same folder and the old
        // one is deleted.
        QVERIFY(!QFileInfo::exists(source));
        const QFileInfo out(output);
        QCOMPARE(out.absolutePath(), QFileInfo(source).absolutePath());
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^clip\.final-cut-\d{13}-[0-9a-f]{1,4}\.mp4$)"))
                     .match(out.fileName())
                     .hasMatch(),
                 qPrintable(out.fileName()));
        QVERIFY(out.size() >= 512);
        const testing::ClipInfo info = testing::probeClip(output);
        QCOMPARE(info.width, 176);
        QCOMPARE(info.height, 144);
        // The result may be off by less than 0.12 s, since cuts fall on whole frames. For the 200
        // ms row, lengths between 0.08 and 0.32 s pass.
        QVERIFY2(qAbs(info.durationSec - (endMs - startMs) / 1000.0) < 0.12,
                 qPrintable(QString::number(info.durationSec)));
    }

    void trimFailures_data()
    {
        QTest::addColumn<QString>("source");  // "good", "missing", "broken"
        QTest::addColumn<int>("startMs");
        QTest::addColumn<int>("endMs");
        QTest::addColumn<bool>("withFfmpeg");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");  // "{path}" stands for the source path; "…" ends a prefix
        const QString missing = QStringLiteral("源视频不存在：{path}");
        const QString order = QStringLiteral("裁剪终点必须大于起点");
        const QString shortRange = QStringLiteral("裁剪区间太短（至少 0.2 秒）");
        const QString noExe = QStringLiteral("未找到自带 ffmpeg（期望位于安装目录 ffmpeg/ffmpeg.exe）。请运行 "
                                             "scripts/ensure-ffmpeg-windows 后重新构建，勿依赖系统 PATH。");
        QTest::newRow("missing source") << "missing" << 0 << 1000 << true << "state" << missing;
        // Rows with two things wrong pin down the order of the checks: the source has to exist,
        // then the end must come after the start, then ffmpeg is looked for, and only then is the
        // length compared with 0.2 s. Moving a check changes which message the user sees.
        QTest::newRow("missing source before bad range") << "missing" << 900 << 100 << false << "state" << missing;
        QTest::newRow("equal start and end") << "good" << 500 << 500 << true << "argument" << order;
        QTest::newRow("end before start") << "good" << 800 << 300 << true << "argument" << order;
        QTest::newRow("bad range before missing ffmpeg") << "good" << 800 << 300 << false << "argument" << order;
        QTest::newRow("199 ms") << "good" << 0 << 199 << true << "argument" << shortRange;
        QTest::newRow("missing ffmpeg before short range") << "good" << 0 << 100 << false << "state" << noExe;
        QTest::newRow("missing ffmpeg") << "good" << 0 << 1000 << false << "state" << noExe;
        QTest::newRow("broken source") << "broken" << 0 << 1000 << true << "state"
                                       << QStringLiteral("ffmpeg 裁剪失败：…");
    }
    void trimFailures()
    {
        QFETCH(QString, source);
        QFETCH(int, startMs);
        QFETCH(int, endMs);
        QFETCH(bool, withFfmpeg);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QString path;
        if (source == QStringLiteral("missing")) {
            // Only the path is formed and nothing is created, so the hash taken below is empty and
            // must still be empty afterwards.
            path = m_home->path(QStringLiteral("Documents/Corvanta/videos/gone.mp4"));
        } else {
            path = copyToVideos(source == QStringLiteral("good") ? QStringLiteral("two-seconds.mp4")
                                                                 : QStringLiteral("broken.mp4"),
                                QStringLiteral("source.mp4"));
        }
        const QByteArray before = fileHash(path);
        if (!withFfmpeg) {
            useNoFfmpeg();
        }
        message.replace(QStringLiteral("{path}"), path);
        StdoutCapture out;
        try {
            LocalVideoTrim trim;
            testing::await(
                trim.trimToNewFile(path, std::chrono::milliseconds(startMs), std::chrono::milliseconds(endMs)), 30000);
            out.finish();
            QFAIL("the trim succeeded");
        } catch (const Failure& failure) {
            const QString printed = out.finish();
            QCOMPARE(failureKind(failure), kind);
            if (message.endsWith(QStringLiteral("…"))) {
                // Drops the ellipsis, which is a mark in the table and not part of the message.
                // What follows the prefix is ffmpeg's own text: it must be there, and be at most
                // 400 characters long.
                const QString prefix = message.chopped(1);
                QVERIFY2(failure.message().startsWith(prefix), qPrintable(failure.message()));
                QVERIFY(failure.message().size() > prefix.size());
                QVERIFY(failure.message().size() <= prefix.size() + 400);
                QVERIFY2(failure.message().contains(QStringLiteral("Invalid data")), qPrintable(failure.message()));
                QVERIFY(printed.startsWith(QStringLiteral("[ffmpeg trim] ")));
            } else {
                QCOMPARE(failure.message(), message);
                QCOMPARE(printed, QString());
            }
        }
        // Bad input loses nothing: the source is as it was and no output is left over.
        QCOMPARE(fileHash(path), before);
        QCOMPARE(QFileInfo::exists(path), source != QStringLiteral("missing"));
        // Checked for failures before and after ffmpeg starts: a half-written result must not stay
        // beside the source.
        QCOMPARE(cutFilesIn(QFileInfo(path).absolutePath()), QStringList());
    }

    void trimArgumentsAndNaming()
    {
        useFakeFfmpeg("write");
        // A fixed time makes the 13-digit part of the name predictable, so only the short hex
        // ending is left to a pattern.
        testing::FakeClock clock(1'765'000'000'123);
        const QString source = copyToVideos(QStringLiteral("landscape.mp4"), QStringLiteral("clip.final.mov"));
        LocalVideoTrim trim;
        const QString output = testing::await(trim.trimToNewFile(source, 1500ms, 4250ms));

        const QString dir = QFileInfo(source).absolutePath();
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^clip\.final-cut-1765000000123-[0-9a-f]{1,4}\.mp4$)"))
                     .match(QFileInfo(output).fileName())
                     .hasMatch(),
                 qPrintable(output));
        QCOMPARE(QFileInfo(output).absolutePath(), dir);
        const QList<QStringList> calls = fakeCalls();
        // One call makes the cut and a second one reads the result's length. The second has three
        // arguments, which is how the script tells a probe from a cut.
        QCOMPARE(calls.size(), 2);
        // "-t" takes a length, not an end: 4250 - 1500 = 2750 ms, written as 2.750. "-ss" stands
        // after "-i", so ffmpeg decodes from the beginning and drops the frames before 1.500,
        // which cuts at the exact place and not at a key frame.
        const QStringList expected{"-hide_banner", "-y",   "-i",      source,    "-ss",       "1.500",      "-t",
                                   "2.750",        "-c:v", "libx264", "-preset", "veryfast",  "-crf",       "18",
                                   "-c:a",         "aac",  "-b:a",    "192k",    "-movflags", "+faststart", output};
        QCOMPARE(calls.at(0), expected);
        QCOMPARE(calls.at(1), (QStringList{"-hide_banner", "-i", output}));
        QVERIFY(!QFileInfo::exists(source));
    }

    void trimChecksTheResult_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("duration");
        QTest::addColumn<QString>("message");  // empty: success
        QTest::newRow("2.44 s for 2 s") << QByteArray("write") << QByteArray() << QByteArray("00:00:02.44")
                                        << QString();
        // The range is 2 s long; 2.44 s passes and 2.46 s does not, so the surplus allowed ends
        // between 0.44 and 0.46 s.
        QTest::newRow("2.46 s for 2 s") << QByteArray("write") << QByteArray() << QByteArray("00:00:02.46")
                                        << QStringLiteral("裁剪结果时长异常：期望约 2.00s，实际 2.46s");
        // Hours and minutes have to be added in: 1 * 3600 + 2 * 60 + 3.5 = 3723.5 s. Reading the
        // seconds alone would give 3.5.
        QTest::newRow("hours and minutes count") << QByteArray("write") << QByteArray() << QByteArray("01:02:03.5")
                                                 << QStringLiteral("裁剪结果时长异常：期望约 2.00s，实际 3723.50s");
        // The length check looks one way only: a result that is too long is refused, one that is
        // too short is kept.
        QTest::newRow("much shorter is accepted")
            << QByteArray("write") << QByteArray() << QByteArray("00:00:00.30") << QString();
        // When ffmpeg names no duration there is nothing to compare, and the trim counts as good.
        // The size check still applies, with a limit of 512 bytes as the next two rows show.
        QTest::newRow("no duration line") << QByteArray("write") << QByteArray() << QByteArray() << QString();
        QTest::newRow("exactly 512 bytes") << QByteArray("write") << QByteArray("512") << QByteArray() << QString();
        QTest::newRow("511 bytes") << QByteArray("write") << QByteArray("511") << QByteArray()
                                   << QStringLiteral("ffmpeg 裁剪失败");
        QTest::newRow("exit 0 without a file")
            << QByteArray("silent") << QByteArray() << QByteArray() << QStringLiteral("ffmpeg 裁剪失败");
        QTest::newRow("exit 1 without output")
            << QByteArray("fail") << QByteArray() << QByteArray() << QStringLiteral("ffmpeg 裁剪失败");
    }
    void trimChecksTheResult()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, duration);
        QFETCH(QString, message);
        useFakeFfmpeg(mode);
        if (!bytes.isEmpty()) {
            qputenv("FAKE_BYTES", bytes);
        }
        if (!duration.isEmpty()) {
            qputenv("FAKE_DURATION", duration);
        }
        const QString source = copyToVideos(QStringLiteral("landscape.mp4"), QStringLiteral("a.mp4"));
        const QString dir = QFileInfo(source).absolutePath();
        LocalVideoTrim trim;
        if (message.isEmpty()) {
            const QString output = testing::await(trim.trimToNewFile(source, 1000ms, 3000ms));
            QVERIFY(QFileInfo(output).size() >= 512);
            QVERIFY(!QFileInfo::exists(source));
            // The folder holds the returned file and no second result.
            QCOMPARE(cutFilesIn(dir), QStringList{QFileInfo(output).fileName()});
            return;
        }
        try {
            testing::await(trim.trimToNewFile(source, 1000ms, 3000ms));
            QFAIL("the trim succeeded");
        } catch (const StateError& error) {
            QCOMPARE(error.message(), message);
        }
        // A refused result costs the user nothing: the source is still there, and the file that
        // the script had written, as in the 511-byte row, has been removed.
        QVERIFY(QFileInfo::exists(source));
        QCOMPARE(cutFilesIn(dir), QStringList());
    }

    void trimFailureCarriesTheOutputTail()
    {
        useFakeFfmpeg("fail");
        const QString err = numbered(QStringLiteral("err"), 30);
        const QString stdoutText = numbered(QStringLiteral("out"), 30);
        // The spaces in front of this text and the empty lines after the other one must be trimmed
        // away; otherwise the exact comparisons below fail.
        qputenv("FAKE_STDERR", ("  " + err).toUtf8());
        qputenv("FAKE_STDOUT", (stdoutText + "\n\n").toUtf8());
        qputenv("FAKE_EXIT", "2");
        const QString source = copyToVideos(QStringLiteral("landscape.mp4"), QStringLiteral("a.mp4"));
        // The error text comes first, then a newline, then the standard output: 300 + 1 + 300 =
        // 601 characters. The last 400 are therefore the whole standard output, the newline and
        // the final 99 characters of the error text.
        const QString whole = err + QLatin1Char('\n') + stdoutText;
        StdoutCapture out;
        try {
            LocalVideoTrim trim;
            testing::await(trim.trimToNewFile(source, 0ms, 1000ms));
            out.finish();
            QFAIL("the trim succeeded");
        } catch (const StateError& error) {
            const QString printed = out.finish();
            QCOMPARE(error.message(), QStringLiteral("ffmpeg 裁剪失败：") + whole.right(400));
            // The message carries the tail alone, while the printed text keeps all 601 characters.
            QCOMPARE(printed, QStringLiteral("[ffmpeg trim] ") + whole + QLatin1Char('\n'));
        }
        QVERIFY(QFileInfo::exists(source));
    }
};

// Written out instead of using a QTest macro because the program has two roles. The helper's
// argument has to be handled before QTest sees the command line, which it would take for a test
// option it does not know.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1 && arguments.at(1) == QStringLiteral("--merge-until-killed")) {
        // Drops the program's name and the switch; what remains are the clips to merge.
        return mergeUntilKilled(arguments.mid(2));
    }
    TestLocalVideo test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_local_video.moc"
