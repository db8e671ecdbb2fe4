#include "core/atomic_file.h"

#include "core/background.h"
#include "core/clock.h"
#include "core/failures.h"
#include "core/held_file_retry.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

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
    QString renameFailure;
    // A failed rename may meet the target or the new file held elsewhere: it is tried again.
    const auto replace = [&path, &bytes, &renameFailure] {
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
            return true;
        }
        if (file.error() != QFileDevice::RenameError) {
            throw FileSystemFailure(QStringLiteral("Cannot write file"), path, file.errorString());
        }
        renameFailure = file.errorString();
        return false;
    };
    if (!HeldFileRetry::run(replace, [] { return true; })) {
        throw FileSystemFailure(QStringLiteral("Cannot write file"), path, renameFailure);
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
    const auto open = [&file] { return file.open(QIODevice::ReadOnly | QIODevice::Unbuffered); };
    if (!HeldFileRetry::run(path, HeldFileRetry::Use::read, open)) {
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
    const auto move = [&file, &target] { return file.rename(target); };
    if (!HeldFileRetry::run(path, HeldFileRetry::Use::change, move)) {
        throw FileSystemFailure(QStringLiteral("Cannot move file aside"), path, file.errorString());
    }
    return target;
}

void AtomicFile::remove(const QString& path)
{
    QFile file(path);
    const auto remove = [&file] { return !file.exists() || file.remove(); };
    if (!HeldFileRetry::run(path, HeldFileRetry::Use::change, remove)) {
        throw FileSystemFailure(QStringLiteral("Deletion failed"), path, file.errorString());
    }
}
