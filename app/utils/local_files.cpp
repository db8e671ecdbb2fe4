#include "utils/local_files.h"

#include "core/failures.h"

#include <QFile>
#include <QFileInfo>

namespace {

QString fileNameOf(const QString& path)
{
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(slash + 1);
}

}  // namespace

QString LocalFiles::extensionOf(const QString& path)
{
    const QString name = fileNameOf(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot) : QString();
}

QString LocalFiles::stemOf(const QString& path)
{
    const QString name = fileNameOf(path);
    return name.left(name.size() - extensionOf(name).size());
}

void LocalFiles::copy(const QString& from, const QString& to, bool replace)
{
    if (replace && QFileInfo(to).isFile() && !QFile::remove(to)) {
        throw FileSystemFailure(QStringLiteral("Cannot delete file"), to);
    }
    QFile source(from);
    if (!source.copy(to)) {
        throw FileSystemFailure(QStringLiteral("Cannot copy file to '%1'").arg(to), from, source.errorString());
    }
}

void LocalFiles::removeQuietly(const QStringList& paths)
{
    for (const QString& path : paths) {
        if (!path.isEmpty() && QFileInfo(path).isFile()) {
            QFile::remove(path);
        }
    }
}
