/*
 * Takes paths apart as plain text and copies or deletes files with blocking calls. The two copies
 * report failure by throwing, the deletions by their result or not at all. Opening a source for
 * the stoppable copy and deleting both go through HeldFileRetry, because another program may hold
 * the file for a moment.
 */
#include "utils/local_files.h"

#include "core/failures.h"
#include "core/held_file_retry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// 1,048,576 bytes, the most that is copied between two calls of `stopped`.
constexpr qint64 kCopyBlockBytes = 1 << 20;

QString fileNameOf(const QString& path)
{
    // Both separators count on every platform. With neither in the path both searches give -1, so
    // the name starts at 0 and is the whole path.
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(slash + 1);
}

}  // namespace

QString LocalFiles::extensionOf(const QString& path)
{
    const QString name = fileNameOf(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    // "a.tar.gz" gives ".gz"; ".env" has its point at 0 and gives nothing.
    return dot > 0 ? name.mid(dot) : QString();
}

QString LocalFiles::stemOf(const QString& path)
{
    const QString name = fileNameOf(path);
    return name.left(name.size() - extensionOf(name).size());
}

void LocalFiles::copy(const QString& from, const QString& to, bool replace)
{
    // QFile::copy refuses an existing target, so it has to go first; without `replace` that
    // refusal becomes the failure below.
    if (replace && QFileInfo(to).isFile() && !QFile::remove(to)) {
        throw FileSystemFailure(QStringLiteral("Cannot delete file"), to);
    }
    QFile source(from);
    if (!source.copy(to)) {
        throw FileSystemFailure(QStringLiteral("Cannot copy file to '%1'").arg(to), from, source.errorString());
    }
}

bool LocalFiles::copyUnlessStopped(const QString& from, const QString& to, const std::function<bool()>& stopped)
{
    const QString what = QStringLiteral("Cannot copy file to '%1'").arg(to);
    QFile source(from);
    const auto open = [&source] { return source.open(QIODevice::ReadOnly); };
    if (!HeldFileRetry::run(from, HeldFileRetry::Use::read, open)) {
        throw FileSystemFailure(what, from, source.errorString());
    }
    QFile target(to);
    // NewOnly fails when the target exists, so dropTarget can delete nothing but a file this call
    // created.
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        throw FileSystemFailure(what, from, target.errorString());
    }
    const auto dropTarget = [&target] {
        target.close();
        target.remove();
    };
    QByteArray block(kCopyBlockBytes, Qt::Uninitialized);
    // The question also comes before the read that finds the end: a 2.5 MiB file takes reads of 1,
    // 1, 0.5 and 0 MiB, and a stop before the last still drops the target.
    while (!stopped()) {
        const qint64 read = source.read(block.data(), block.size());
        if (read < 0 || (read > 0 && target.write(block.constData(), read) != read)) {
            // Taken before dropTarget, as closing and removing a QFile reset its error text.
            const QString reason = read < 0 ? source.errorString() : target.errorString();
            dropTarget();
            throw FileSystemFailure(what, from, reason);
        }
        if (read == 0) {
            // QFile buffers what is written, so a full disk may show itself only here.
            if (!target.flush()) {
                const QString reason = target.errorString();
                dropTarget();
                throw FileSystemFailure(what, from, reason);
            }
            target.close();
            return true;
        }
    }
    dropTarget();
    return false;
}

void LocalFiles::removeQuietly(const QStringList& paths)
{
    for (const QString& path : paths) {
        // The test for a file keeps folders out, which removeAll would delete with their contents.
        if (!path.isEmpty() && QFileInfo(path).isFile()) {
            removeAll(path);
        }
    }
}

bool LocalFiles::removeAll(const QString& path)
{
    const auto remove = [&path] {
        // Looked up inside the lambda so that a further try sees the present state. A link to a
        // folder is removed as a link, its target untouched; a dangling link does not "exist" but
        // still has to go.
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink()) {
            return QDir(path).removeRecursively();
        }
        if (!info.exists() && !info.isSymLink()) {
            return true;
        }
        return QFile::remove(path);
    };
    return HeldFileRetry::run(path, HeldFileRetry::Use::change, remove);
}
