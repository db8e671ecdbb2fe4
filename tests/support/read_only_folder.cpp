/*
 * Blocks changes to a folder's entries through its mode and, where permitted, the inode's
 * immutable flag, then undoes both on destruction. Either lock may have no effect, so refuses()
 * tests the outcome by creating a file.
 */
#include "support/read_only_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace testing {

ReadOnlyFolder::ReadOnlyFolder(QString path) : m_path(std::move(path)), m_mode(QFileInfo(m_path).permissions())
{
    QFile::setPermissions(m_path, m_mode & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                             QFileDevice::WriteGroup | QFileDevice::WriteOther));
    m_immutable = setImmutable(true);
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    // The flag goes first: an immutable inode rejects the mode change that follows.
    if (m_immutable) {
        setImmutable(false);
    }
    QFile::setPermissions(m_path, m_mode);
}

bool ReadOnlyFolder::refuses() const
{
    QFile probe(QDir(m_path).filePath(QStringLiteral(".probe")));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return true;
    }
    probe.remove();
    return false;
}

bool ReadOnlyFolder::setImmutable(bool on) const
{
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Starts from the flags just read, so the folder's other attributes survive.
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

}  // namespace testing
