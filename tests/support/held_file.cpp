#include "support/held_file.h"

#include "support/test_files.h"

#include <QFile>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing {

HeldFile::HeldFile(QString path) : m_path(std::move(path)), m_pipe(m_path)
{
    QFile::remove(m_path);
    m_held = ::mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0;
}

HeldFile::~HeldFile()
{
    if (m_held) {
        letGo({});
        QFile::remove(m_pipe);
    }
}

bool HeldFile::readerWaiting()
{
    if (!m_held) {
        return false;
    }
    if (m_writer < 0) {
        // Without a reader a non-blocking open for writing fails at once (ENXIO).
        m_writer = ::open(QFile::encodeName(m_pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }
    return m_writer >= 0;
}

void HeldFile::release(const QByteArray& bytes)
{
    QVERIFY(m_held);
    letGo(bytes);
    // The waiting reader holds the pipe open, so the plain file can take its name first.
    QVERIFY(QFile::remove(m_pipe));
    if (m_pipe == m_path) {
        writeFile(m_path, bytes);
    }
}

void HeldFile::standAside(const QByteArray& bytes)
{
    QVERIFY(m_held && m_pipe == m_path);
    // The writer end stays open, so the held reader keeps waiting on the renamed pipe.
    QVERIFY(readerWaiting());
    m_pipe = m_path + QStringLiteral(".held");
    QVERIFY(QFile::rename(m_path, m_pipe));
    writeFile(m_path, bytes);
}

void HeldFile::letGo(const QByteArray& bytes)
{
    readerWaiting();
    m_held = false;
    if (m_writer < 0) {
        return;
    }
    // Blocking writes: the reader drains the pipe while it reads.
    ::fcntl(m_writer, F_SETFL, ::fcntl(m_writer, F_GETFL) & ~O_NONBLOCK);
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(m_writer, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno != EINTR) {
            break;
        }
        done += qMax<ssize_t>(n, 0);
    }
    ::close(m_writer);
    m_writer = -1;
}

}  // namespace testing
