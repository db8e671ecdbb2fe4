/*
 * Searches a fixed, ordered list of places around a start folder and takes the first that is a
 * file. The folder is the program's own unless a test has set another, and candidates() widens the
 * list by climbing from it towards the root. resolve() walks that list anew at each call, while
 * path() puts its answer in a variable that lives as long as the process.
 */
#include "utils/ffmpeg_bin.h"

#include "core/failures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <optional>

namespace {

// Bounds the climb: with 4 places in the start folder and 3 in each ancestor, the list holds at
// most 4 + 10 * 3 = 34 entries.
constexpr int kMaxAncestors = 10;

std::optional<QString> g_cachedPath;
QString g_programDirOverride;

QString programDir()
{
    if (!g_programDirOverride.isEmpty()) {
        return g_programDirOverride;
    }
    // Qt resolves the executable through the OS (/proc/self/exe, GetModuleFileName).
    return QCoreApplication::applicationDirPath();
}

QString joined(const QString& base, const QStringList& parts)
{
    QString result = base;
    for (const QString& part : parts) {
        result = QDir(result).filePath(part);
    }
    return QDir::toNativeSeparators(result);
}

}  // namespace

QString FfmpegBin::executableName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("ffmpeg.exe");
#else
    return QStringLiteral("ffmpeg");
#endif
}

QStringList FfmpegBin::candidates(const QString& dir)
{
    const QString exe = executableName();
    const QString thirdParty = QStringLiteral("third_party");
    const QString vendor = QStringLiteral("vendor");
    const QString ffmpeg = QStringLiteral("ffmpeg");
    const QString windows = QStringLiteral("windows");

    QStringList list;
    list << joined(dir, {ffmpeg, exe}) << joined(dir, {exe}) << joined(dir, {thirdParty, ffmpeg, windows, exe})
         << joined(dir, {vendor, ffmpeg, exe});

    // Cleaned and absolute, so that the comparison with the parent below is one of like with like.
    // From /opt/app/bin the climb visits /opt/app, /opt and /, then ends.
    QString current = QDir::cleanPath(QDir(dir).absolutePath());
    for (int visited = 0; visited < kMaxAncestors; ++visited) {
        QDir up(current);
        if (!up.cdUp()) {
            break;
        }
        const QString parent = QDir::cleanPath(up.absolutePath());
        if (parent == current) {
            break;
        }
        list << joined(parent, {thirdParty, ffmpeg, windows, exe}) << joined(parent, {vendor, ffmpeg, exe})
             << joined(parent, {ffmpeg, exe});
        current = parent;
    }
    return list;
}

QString FfmpegBin::resolve()
{
    for (const QString& candidate : candidates(programDir())) {
        // A plain existence test would not do: where the executable has no suffix, the second
        // candidate has the same path as the first one's folder.
        if (QFileInfo(candidate).isFile()) {
            return candidate;
        }
    }
    throw StateError(QStringLiteral("未找到自带 ffmpeg（期望位于安装目录 ffmpeg/ffmpeg.exe）。请运行 "
                                    "scripts/ensure-ffmpeg-windows 后重新构建，勿依赖系统 PATH。"));
}

QString FfmpegBin::path()
{
    if (!g_cachedPath) {
        g_cachedPath = resolve();
    }
    return *g_cachedPath;
}

bool FfmpegBin::isBundled()
{
    try {
        return QFileInfo(resolve()).isFile();
    } catch (...) {
        return false;
    }
}

void FfmpegBin::overrideProgramDirForTesting(const QString& dir)
{
    g_programDirOverride = dir;
    // Without this, path() would go on returning what it found from the previous folder.
    g_cachedPath.reset();
}
