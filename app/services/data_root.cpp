/*
 * Works out where the app's files live and creates those folders on demand. The folder accessors
 * all end in one helper that makes the path with its parents and returns it with native
 * separators, or throws.
 */
#include "services/data_root.h"

#include "core/clock.h"
#include "core/failures.h"

#include <QDir>
#include <QRandomGenerator>

namespace {

QString profileFolder()
{
    // Being set is what counts, not the content: HOME is not consulted when USERPROFILE is set but
    // empty.
    QString base = qEnvironmentVariable("USERPROFILE");
    if (!qEnvironmentVariableIsSet("USERPROFILE")) {
        base = qEnvironmentVariableIsSet("HOME") ? qEnvironmentVariable("HOME") : QDir::tempPath();
    }
    return base;
}

QString ensured(const QString& path)
{
    // mkpath also succeeds for a folder that already exists, so repeated calls do no harm.
    if (!QDir().mkpath(path)) {
        throw FileSystemFailure(QStringLiteral("Creation failed"), QDir::toNativeSeparators(path));
    }
    return QDir::toNativeSeparators(path);
}

}  // namespace

QString DataRoot::root() { return ensured(QDir(profileFolder()).filePath(QStringLiteral("Documents/Corvanta"))); }

QString DataRoot::ensure(const QString& path) { return ensured(path); }

QString DataRoot::folder(const QString& name) { return ensured(QDir(root()).filePath(name)); }

QString DataRoot::historyDir() { return folder(QStringLiteral("history")); }
QString DataRoot::libraryDir() { return folder(QStringLiteral("library")); }
QString DataRoot::imagesDir() { return folder(QStringLiteral("images")); }
QString DataRoot::videosDir() { return folder(QStringLiteral("videos")); }
QString DataRoot::audioDir() { return folder(QStringLiteral("audio")); }
QString DataRoot::outputDir() { return folder(QStringLiteral("output")); }

QString DataRoot::timeStamp()
{
    // The upper bound is excluded, so the suffix runs from 0 to fffe, without leading zeros: 255
    // at 1700000000000 ms gives "1700000000000-ff".
    const quint32 random = QRandomGenerator::global()->bounded(0xFFFF);
    return QString::number(Clock::instance().nowMs()) + QLatin1Char('-') + QString::number(random, 16);
}
