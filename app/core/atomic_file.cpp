#include "core/atomic_file.h"

#include "core/background.h"
#include "core/clock.h"
#include "core/failures.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

namespace {

#ifdef Q_OS_WIN
// On Windows a file that is open without delete sharing cannot be replaced until it is let go:
// Qt's file engine opens files for reading that way, and so do antivirus scanners, indexers and
// sync clients. A replace that fails is tried again for about this long.
constexpr int kReplaceRetryMs = 1000;
#else
constexpr int kReplaceRetryMs = 0;
#endif
constexpr int kReplacePauseMs = 25;

AtomicFile::AccessHook& accessHook()
{
    static AtomicFile::AccessHook hook;
    return hook;
}

void beforeAccess(AtomicFile::Access access, const QString& path)
{
    if (const AtomicFile::AccessHook& hook = accessHook()) {
        hook(access, path);
    }
}

}  // namespace

void AtomicFile::overrideAccessForTesting(AccessHook hook) { accessHook() = std::move(hook); }

void AtomicFile::write(const QString& path, const QByteArray& bytes)
{
    beforeAccess(Access::write, path);
    const QDeadlineTimer retryUntil(kReplaceRetryMs);
    while (true) {
        QSaveFile file(path);
        // Never fall back to writing the target in place: that could truncate it on a crash.
        file.setDirectWriteFallback(false);
        if (!file.open(QIODevice::WriteOnly)) {
            throw FileSystemFailure(QStringLiteral("Cannot open file"), path, file.errorString());
        }
        if (file.write(bytes) != bytes.size()) {
            const QString reason = file.errorString();
            file.cancelWriting();
            throw FileSystemFailure(QStringLiteral("Cannot write file"), path, reason);
        }
        // commit() flushes the temporary file to disk before it renames it over the target; a
        // failed rename removes the temporary file, so a new try writes it again.
        if (file.commit()) {
            return;
        }
        if (file.error() != QFileDevice::RenameError || retryUntil.hasExpired()) {
            throw FileSystemFailure(QStringLiteral("Cannot write file"), path, file.errorString());
        }
        QThread::msleep(kReplacePauseMs);
    }
}

QCoro::Task<> AtomicFile::writeAsync(QString path, QByteArray bytes)
{
    const auto work = [path, bytes] { write(path, bytes); };
    co_await runInBackground(work);
}

QByteArray AtomicFile::read(const QString& path)
{
    beforeAccess(Access::read, path);
    QFile file(path);
    // Unbuffered: readAll then reads the file's size in one go, without a ring buffer
    // chunk for each small file.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw FileSystemFailure(QStringLiteral("Cannot open file"), path, file.errorString());
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw FileSystemFailure(QStringLiteral("Cannot read file"), path, file.errorString());
    }
    return bytes;
}

QString AtomicFile::moveAside(const QString& path, const QString& tag)
{
    beforeAccess(Access::moveAside, path);
    const QString base = path + tag + QString::number(Clock::instance().nowMs());
    QString target = base;
    for (int n = 2; QFileInfo::exists(target); ++n) {
        target = base + QLatin1Char('-') + QString::number(n);
    }
    QFile file(path);
    if (!file.rename(target)) {
        throw FileSystemFailure(QStringLiteral("Cannot move file aside"), path, file.errorString());
    }
    return target;
}
