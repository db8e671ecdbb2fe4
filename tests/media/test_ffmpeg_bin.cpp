/*
 * Checks where the bundled ffmpeg is looked for, in what order, and what happens when it is not
 * there. Before each test init() points the search at a folder twelve levels down in a temporary
 * tree; the test places files around it and compares what FfmpegBin finds. The override is
 * process-wide state, so cleanup() takes it back and empties the tree before the next row.
 */
#include "core/failures.h"
#include "utils/ffmpeg_bin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kNotFound = QStringLiteral("未找到自带 ffmpeg（期望位于安装目录 ffmpeg/ffmpeg.exe）。请运行 "
                                         "scripts/ensure-ffmpeg-windows 后重新构建，勿依赖系统 PATH。");

// "EXE" stands for the platform's executable name; a trailing "/" makes a folder.
QString expand(QString relative) { return relative.replace(QStringLiteral("EXE"), FfmpegBin::executableName()); }

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// Paths built here contain "../" and may differ in separators from those FfmpegBin returns, so
// both sides of a comparison go through this first.
QString clean(const QString& path) { return QDir::cleanPath(QDir::fromNativeSeparators(path)); }

}  // namespace

class TestFfmpegBin : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_program;  // twelve folders deep, so eleven ancestors lie inside m_root

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_root.isValid());
        m_program = m_root.path();
        for (int i = 1; i <= 12; ++i) {
            m_program += QStringLiteral("/d%1").arg(i);
        }
        QVERIFY(QDir().mkpath(m_program));
        FfmpegBin::overrideProgramDirForTesting(m_program);
    }
    void cleanup()
    {
        FfmpegBin::overrideProgramDirForTesting(QString());
        // m_root lives as long as the test object, so its folder is emptied and made again rather
        // than dropped; files left from one row would otherwise be found by the next.
        QDir(m_root.path()).removeRecursively();
        QDir().mkpath(m_root.path());
    }

    void candidateOrder_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("expected");  // empty: none found
        // Ten steps up is the last level searched and eleven the first beyond it. Both still lie
        // inside m_root, so a stray ffmpeg elsewhere on the machine cannot decide these rows.
        const QString up10 = QStringLiteral("../").repeated(10);
        const QString up11 = QStringLiteral("../").repeated(11);
        QTest::newRow("beside wins over parent") << QStringList{"ffmpeg/EXE", "../ffmpeg/EXE"} << "ffmpeg/EXE";
        QTest::newRow("bare executable beside") << QStringList{"EXE"} << "EXE";
        QTest::newRow("bare beside before third_party")
            << QStringList{"third_party/ffmpeg/windows/EXE", "EXE"} << "EXE";
        QTest::newRow("third_party before vendor beside")
            << QStringList{"vendor/ffmpeg/EXE", "third_party/ffmpeg/windows/EXE"} << "third_party/ffmpeg/windows/EXE";
        QTest::newRow("vendor beside before any ancestor")
            << QStringList{"../third_party/ffmpeg/windows/EXE", "vendor/ffmpeg/EXE"} << "vendor/ffmpeg/EXE";
        QTest::newRow("ancestor third_party first")
            << QStringList{"../ffmpeg/EXE", "../vendor/ffmpeg/EXE", "../third_party/ffmpeg/windows/EXE"}
            << "../third_party/ffmpeg/windows/EXE";
        QTest::newRow("ancestor vendor before ffmpeg")
            << QStringList{"../ffmpeg/EXE", "../vendor/ffmpeg/EXE"} << "../vendor/ffmpeg/EXE";
        QTest::newRow("nearer ancestor first")
            << QStringList{"../../third_party/ffmpeg/windows/EXE", "../ffmpeg/EXE"} << "../ffmpeg/EXE";
        QTest::newRow("vendor of third ancestor")
            << QStringList{"../../../vendor/ffmpeg/EXE"} << "../../../vendor/ffmpeg/EXE";
        QTest::newRow("tenth ancestor") << QStringList{up10 + "ffmpeg/EXE"} << up10 + "ffmpeg/EXE";
        QTest::newRow("eleventh ancestor is too far") << QStringList{up11 + "ffmpeg/EXE"} << QString();
        QTest::newRow("a folder does not count")
            << QStringList{"ffmpeg/EXE/", "vendor/ffmpeg/EXE/", "../../ffmpeg/EXE"} << "../../ffmpeg/EXE";
        QTest::newRow("nothing anywhere") << QStringList{} << QString();
    }
    void candidateOrder()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, expected);
        // Entries are created in the order listed, which plays no part in the result: where rows
        // hold several, the expected one is often listed last.
        for (const QString& entry : entries) {
            const QString path = m_program + QLatin1Char('/') + expand(entry);
            if (entry.endsWith(QLatin1Char('/'))) {
                QVERIFY(QDir().mkpath(path));
            } else {
                touch(path);
            }
        }
        if (expected.isEmpty()) {
            try {
                FfmpegBin::resolve();
                // QFAIL records the failure and returns from the test, so the handler below sees
                // only what resolve() throws.
                QFAIL("resolve() found an executable");
            } catch (const StateError& error) {
                QCOMPARE(error.message(), kNotFound);
            }
            QVERIFY(!FfmpegBin::isBundled());
        } else {
            QCOMPARE(clean(FfmpegBin::resolve()), clean(m_program + QLatin1Char('/') + expand(expected)));
            QVERIFY(FfmpegBin::isBundled());
        }
    }

    void candidateListStopsAtTheRoot()
    {
        // Four places beside the program plus three for each of ten ancestors make 34. The root
        // has no ancestor and keeps 4; "/opt" has one, the root itself, which gives 4 + 3 = 7 with
        // the root's ffmpeg folder last.
        QCOMPARE(FfmpegBin::candidates(m_program).size(), 4 + 3 * 10);
        QCOMPARE(FfmpegBin::candidates(QStringLiteral("/")).size(), 4);
        const QStringList one = FfmpegBin::candidates(QStringLiteral("/opt"));
        QCOMPARE(one.size(), 7);
        QCOMPARE(clean(one.last()), QStringLiteral("/ffmpeg/") + FfmpegBin::executableName());
    }

    void neverSearchesPathOrWorkingFolder()
    {
        QTemporaryDir elsewhere;
        touch(elsewhere.filePath(FfmpegBin::executableName()));
        touch(elsewhere.filePath(QStringLiteral("bin/") + FfmpegBin::executableName()));
        const QByteArray oldPath = qgetenv("PATH");
        const QString oldCwd = QDir::currentPath();
        qputenv("PATH", QFile::encodeName(elsewhere.filePath(QStringLiteral("bin"))));
        QDir::setCurrent(elsewhere.path());
        const bool found = FfmpegBin::isBundled();
        // PATH and the working folder belong to the whole process, so they are put back before the
        // check, which returns from the test when it fails.
        qputenv("PATH", oldPath);
        QDir::setCurrent(oldCwd);
        QVERIFY(!found);
    }

    void pathIsCachedButIsBundledLooksAgain()
    {
        const QString exe = m_program + QStringLiteral("/ffmpeg/") + FfmpegBin::executableName();
        // A failed search is not remembered.
        QVERIFY_THROWS_EXCEPTION(StateError, FfmpegBin::path());
        touch(exe);
        QCOMPARE(clean(FfmpegBin::path()), clean(exe));
        QVERIFY(QFile::remove(exe));
        // The file is gone by now, yet path() still gives the remembered answer, while isBundled()
        // and resolve() search the disk again and miss it.
        QCOMPARE(clean(FfmpegBin::path()), clean(exe));
        QVERIFY(!FfmpegBin::isBundled());
        QVERIFY_THROWS_EXCEPTION(StateError, FfmpegBin::resolve());
    }

    void buildPlacesFfmpegBesideTheRunner()
    {
        // Replaces the folder set by init() with the real build output, so this test depends on
        // the build having put ffmpeg there.
        FfmpegBin::overrideProgramDirForTesting(QStringLiteral(CORVANTA_RUNTIME_DIR));
        QVERIFY(FfmpegBin::isBundled());
        QCOMPARE(clean(FfmpegBin::path()), QStringLiteral(CORVANTA_RUNTIME_DIR "/ffmpeg/ffmpeg"));
    }
};

QTEST_GUILESS_MAIN(TestFfmpegBin)
#include "test_ffmpeg_bin.moc"
