// The work the runnable tree does up to the first frame of the login page, beside the bare Qt
// label program of bench_startup, in measures that a loaded machine does not move: the shared
// libraries mapped when the frame is on screen, the symbol relocations they carry, and the
// instructions executed up to the frame (under valgrind). A library or a slow step added
// before the first frame shows in them the day it lands; bench_startup gives the times.
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <elf.h>

#include <cstring>
#include <optional>

namespace {

// The app's own libraries beyond what the bare program maps: the engine, the three plugins
// and the app library.
constexpr int kOwnLibraries = 5;
// Qt Network with Kerberos and libproxy (eight libraries), the keychain and QCoro: the app
// library links them, so they load with it although the first frame uses none of them.
constexpr int kNetworkStackLibraries = 11;
// Symbol relocations of the mapped libraries, and instructions up to the first frame, as a
// multiple of the bare program's: now 1.45 and 1.88. The login page lays out and draws a card
// with its shadow, six faces of two fonts, a brand image and a backdrop where the bare program
// draws one line of text in one face. A further Qt module or a step of a few milliseconds
// before the first frame goes past these.
constexpr double kMaxRelocationRatio = 1.50;
constexpr double kMaxInstructionRatio = 2.0;

QString runtimeProgram() { return QStringLiteral(CORVANTA_RUNTIME_DIR "/corvanta_app"); }

// The shared objects a running process has mapped, by file name.
QSet<QString> mappedLibraries(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QSet<QString> libraries;
    if (!maps.open(QIODevice::ReadOnly)) {
        return libraries;
    }
    static const QRegularExpression sharedObject(QStringLiteral("\\.so(\\.[0-9.]+)?$"));
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QString path = QString::fromUtf8(line.mid(line.indexOf('/'))).trimmed();
        if (line.contains('/') && sharedObject.match(path).hasMatch()) {
            libraries.insert(path);
        }
    }
    return libraries;
}

// Relocations of an ELF file that the loader resolves by symbol name: every dynamic
// relocation but the relative ones, the lazily bound calls included. -1 when it cannot be read.
qint64 symbolRelocations(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray data = file.readAll();
    Elf64_Ehdr header;
    if (data.size() < qsizetype(sizeof header)) {
        return -1;
    }
    std::memcpy(&header, data.constData(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
        return -1;
    }
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        const qsizetype at = qsizetype(header.e_phoff) + qsizetype(i) * header.e_phentsize;
        if (at + qsizetype(sizeof segment) > data.size()) {
            return -1;
        }
        std::memcpy(&segment, data.constData() + at, sizeof segment);
        if (segment.p_type != PT_DYNAMIC) {
            continue;
        }
        quint64 relaSize = 0, relaEntry = sizeof(Elf64_Rela), relative = 0, pltSize = 0;
        for (quint64 offset = 0; offset + sizeof(Elf64_Dyn) <= segment.p_filesz; offset += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            if (qsizetype(segment.p_offset + offset + sizeof entry) > data.size()) {
                return -1;
            }
            std::memcpy(&entry, data.constData() + segment.p_offset + offset, sizeof entry);
            switch (entry.d_tag) {
            case DT_RELASZ: relaSize = entry.d_un.d_val; break;
            case DT_RELAENT: relaEntry = entry.d_un.d_val; break;
            case DT_RELACOUNT: relative = entry.d_un.d_val; break;
            case DT_PLTRELSZ: pltSize = entry.d_un.d_val; break;
            default: break;
            }
            if (entry.d_tag == DT_NULL) {
                break;
            }
        }
        if (relaEntry == 0) {
            return -1;
        }
        return qint64(relaSize / relaEntry - relative + pltSize / relaEntry);
    }
    return 0;  // linked statically: nothing to resolve
}

struct FirstFrame {
    QSet<QString> libraries;  // full paths
    qint64 relocations = 0;
};

// The environment of a start with a home folder of its own that reports its first frame in
// `mode` ("exit" or "stop").
QProcessEnvironment firstFrameEnvironment(const QString& home, const QString& mode)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVANTA_REPORT_FIRST_FRAME"), mode);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("USERPROFILE"), home);
    return env;
}

bool isStopped(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray text = stat.readAll();
    // The state follows the command name, which ends with the last ')'.
    return text.mid(text.lastIndexOf(')') + 2, 1) == "T";
}

// Starts `program` and takes what it has mapped when it halts at its first frame, before
// the work that comes after the frame (the first cover's decode) has begun.
std::optional<FirstFrame> atFirstFrame(const QString& program)
{
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(firstFrameEnvironment(home.path(), QStringLiteral("stop")));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, QStringList());
    QByteArray output;
    QDeadlineTimer deadline(60000);
    while (process.waitForStarted() && !(output.contains("first-frame\n") && isStopped(process.processId())) &&
           !deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(5);
        output += process.readAllStandardOutput();
    }
    if (!isStopped(process.processId())) {
        qWarning("%s did not halt at its first frame; output: %s", qPrintable(program), output.constData());
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    FirstFrame frame;
    frame.libraries = mappedLibraries(process.processId());
    process.kill();
    process.waitForFinished();
    for (const QString& library : frame.libraries) {
        const qint64 count = symbolRelocations(library);
        if (count < 0) {
            qWarning("cannot read the relocations of %s", qPrintable(library));
            return std::nullopt;
        }
        frame.relocations += count;
    }
    return frame;
}

QSet<QString> fileNames(const QSet<QString>& paths)
{
    QSet<QString> names;
    for (const QString& path : paths) {
        names.insert(QFileInfo(path).fileName());
    }
    return names;
}

// Instructions `program` executes, in all its threads, from its start to its first frame.
std::optional<qint64> instructionsToFirstFrame(const QString& program)
{
    QTemporaryDir home;
    QProcess valgrind;
    valgrind.setProcessEnvironment(firstFrameEnvironment(home.path(), QStringLiteral("exit")));
    const QStringList arguments{QStringLiteral("--tool=callgrind"), QStringLiteral("--callgrind-out-file=/dev/null"),
                                program};
    valgrind.start(QStringLiteral(VALGRIND_PROGRAM), arguments);
    if (!valgrind.waitForFinished(400000)) {
        valgrind.kill();
        valgrind.waitForFinished();
        qWarning("%s did not reach its first frame under valgrind", qPrintable(program));
        return std::nullopt;
    }
    const QString output = QString::fromUtf8(valgrind.readAllStandardOutput());
    const QString log = QString::fromUtf8(valgrind.readAllStandardError());
    static const QRegularExpression collected(QStringLiteral("Collected : (\\d+)"));
    const QRegularExpressionMatch match = collected.match(log);
    if (!output.contains(QStringLiteral("first-frame")) || !match.hasMatch()) {
        qWarning("no first frame or count from %s: %s %s", qPrintable(program), qPrintable(output), qPrintable(log));
        return std::nullopt;
    }
    return match.captured(1).toLongLong();
}

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void librariesAndRelocationsAtTheFirstFrame();
    void instructionsToTheFirstFrame();
};

void TestStartup::initTestCase()
{
    QVERIFY2(QFileInfo::exists(runtimeProgram()), "the runnable tree is not built");
    QVERIFY(QFileInfo::exists(QStringLiteral(BARE_LABEL_PROGRAM)));
}

void TestStartup::librariesAndRelocationsAtTheFirstFrame()
{
    const std::optional<FirstFrame> bare = atFirstFrame(QStringLiteral(BARE_LABEL_PROGRAM));
    QVERIFY(bare);
    const std::optional<FirstFrame> app = atFirstFrame(runtimeProgram());
    QVERIFY(app);

    const QSet<QString> extra = fileNames(app->libraries) - fileNames(bare->libraries);
    QStringList listed(extra.cbegin(), extra.cend());
    listed.sort();
    qInfo("libraries at the first frame: %lld, the bare program %lld; beyond it: %s", qint64(app->libraries.size()),
          qint64(bare->libraries.size()), qPrintable(listed.join(QLatin1Char(' '))));
    QVERIFY2(extra.size() <= kOwnLibraries + kNetworkStackLibraries,
             qPrintable(QStringLiteral("loaded before the first frame: %1").arg(listed.join(QLatin1Char(' ')))));

    const double ratio = double(app->relocations) / double(bare->relocations);
    qInfo("symbol relocations of those libraries: %lld, the bare program %lld (%.2fx, at most %.2fx)", app->relocations,
          bare->relocations, ratio, kMaxRelocationRatio);
    QVERIFY2(ratio <= kMaxRelocationRatio, qPrintable(QStringLiteral("%1x the bare program's").arg(ratio)));
}

void TestStartup::instructionsToTheFirstFrame()
{
    if (QStringLiteral(VALGRIND_PROGRAM).isEmpty() ||
        QStringLiteral(VALGRIND_PROGRAM).endsWith(QLatin1String("NOTFOUND"))) {
        QSKIP("valgrind is not installed");
    }
    const std::optional<qint64> bare = instructionsToFirstFrame(QStringLiteral(BARE_LABEL_PROGRAM));
    QVERIFY(bare && *bare > 0);
    const std::optional<qint64> app = instructionsToFirstFrame(runtimeProgram());
    QVERIFY(app);
    const double ratio = double(*app) / double(*bare);
    qInfo("instructions to the first frame: %.1f M, the bare program %.1f M (%.2fx, at most %.2fx)", *app / 1e6,
          *bare / 1e6, ratio, kMaxInstructionRatio);
    QVERIFY2(ratio <= kMaxInstructionRatio, qPrintable(QStringLiteral("%1x the bare program's").arg(ratio)));
}

// With a display connection of its own: the suite's X server ends when its last client goes.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"
