#pragma once

#include "core/atomic_file.h"
#include "core/failures.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QStringList>
#include <QWaitCondition>

#include <atomic>

namespace testing {

// A disk that is slow or fails where a test says, one file operation at a time. Installed
// behind every read, write and move aside of the records and the library index; a rule
// catches the next operation of its kind on its file. A held operation waits on the pool
// thread that runs it, as behind a slow disk, until its time is up, its tag is let go or
// the program "ends" (every operation then fails, as nothing more reaches the disk).
class FaultyDisk {
public:
    enum class Fault { hold, noSpace, denied, unreadable };
    struct Rule {
        QString file;  // a path, or a folder ending in "/" for every file in it
        AtomicFile::Access access = AtomicFile::Access::write;
        Fault fault = Fault::hold;
        int holdMs = 0;        // a hold's time; 0 until its tag is let go
        int tag = -1;          // lets go of holds (and ends rules) that carry it
        bool lasting = false;  // catches every operation until its tag ends, not only the next
    };

    static FaultyDisk& instance()
    {
        static FaultyDisk disk;
        return disk;
    }

    void install()
    {
        AtomicFile::overrideAccessForTesting(
            [this](AtomicFile::Access access, const QString& path) { onAccess(access, path); });
    }

    void reset()
    {
        QMutexLocker lock(&m_mutex);
        m_rules.clear();
        m_log.clear();
        m_fired = 0;
        m_dead = false;
        m_released.clear();
        m_wake.wakeAll();
    }

    void arm(const Rule& rule)
    {
        QMutexLocker lock(&m_mutex);
        m_rules.append(rule);
    }
    // Lets go of the holds of `tag` and ends its rules.
    void release(int tag)
    {
        QMutexLocker lock(&m_mutex);
        m_released.append(tag);
        for (qsizetype i = m_rules.size() - 1; i >= 0; --i) {
            if (m_rules[i].tag == tag) {
                m_rules.removeAt(i);
            }
        }
        m_wake.wakeAll();
    }
    // The program has ended: what waits fails, and so does every operation until revived.
    void end()
    {
        QMutexLocker lock(&m_mutex);
        m_dead = true;
        m_rules.clear();
        m_wake.wakeAll();
    }
    void revive()
    {
        QMutexLocker lock(&m_mutex);
        m_dead = false;
    }

    // The files with an operation waiting in a hold now.
    QStringList heldFiles() const
    {
        QMutexLocker lock(&m_mutex);
        return m_holding.keys();
    }
    int holding() const
    {
        QMutexLocker lock(&m_mutex);
        return int(m_holding.size());
    }
    // Faults that caught an operation so far.
    int fired() const
    {
        QMutexLocker lock(&m_mutex);
        return m_fired;
    }
    // Files whose writes failed by a rule, from a count of fired() on.
    QStringList failedWritesSince(int fired) const
    {
        QMutexLocker lock(&m_mutex);
        QStringList files;
        for (const Entry& entry : m_log) {
            if (entry.firedIndex >= fired && entry.access != AtomicFile::Access::read && entry.fault != Fault::hold) {
                files.append(entry.file);
            }
        }
        return files;
    }
    QStringList log() const
    {
        QMutexLocker lock(&m_mutex);
        QStringList lines;
        for (const Entry& entry : m_log) {
            lines.append(entry.text);
        }
        return lines;
    }

private:
    struct Entry {
        int firedIndex;
        QString file;
        AtomicFile::Access access;
        Fault fault;
        QString text;
    };

    static QString accessName(AtomicFile::Access access)
    {
        switch (access) {
        case AtomicFile::Access::read: return QStringLiteral("read");
        case AtomicFile::Access::write: return QStringLiteral("write");
        case AtomicFile::Access::moveAside: return QStringLiteral("move aside");
        }
        return {};
    }
    static bool matches(const Rule& rule, AtomicFile::Access access, const QString& path)
    {
        if (rule.access != access) {
            return false;
        }
        return rule.file.endsWith(u'/') ? path.startsWith(rule.file) && !path.mid(rule.file.size()).contains(u'/')
                                        : path == rule.file;
    }

    void onAccess(AtomicFile::Access access, const QString& path)
    {
        QMutexLocker lock(&m_mutex);
        if (m_dead) {
            throw FileSystemFailure(QStringLiteral("Cannot open file"), path, QStringLiteral("the program has ended"));
        }
        qsizetype at = -1;
        for (qsizetype i = 0; i < m_rules.size() && at < 0; ++i) {
            if (matches(m_rules[i], access, path)) {
                at = i;
            }
        }
        if (at < 0) {
            return;
        }
        const Rule rule = m_rules[at];
        if (!rule.lasting) {
            m_rules.removeAt(at);
        }
        const int firedIndex = m_fired++;
        const QString what = accessName(access) + QStringLiteral(" of ") + path.section(u'/', -1);
        switch (rule.fault) {
        case Fault::hold: {
            m_log.append({firedIndex, path, access, rule.fault,
                          QStringLiteral("held ") + what +
                              (rule.holdMs > 0 ? QStringLiteral(" for %1 ms").arg(rule.holdMs)
                                               : QStringLiteral(" until step %1").arg(rule.tag))});
            ++m_holding[path];
            QElapsedTimer waited;
            waited.start();
            while (!m_dead && !m_released.contains(rule.tag) && (rule.holdMs == 0 || waited.elapsed() < rule.holdMs)) {
                m_wake.wait(&m_mutex, rule.holdMs == 0 ? 100 : qMax<qint64>(1, rule.holdMs - waited.elapsed()));
            }
            if (--m_holding[path] == 0) {
                m_holding.remove(path);
            }
            if (m_dead) {
                throw FileSystemFailure(QStringLiteral("Cannot open file"), path,
                                        QStringLiteral("the program has ended"));
            }
            return;
        }
        case Fault::noSpace:
            m_log.append({firedIndex, path, access, rule.fault, QStringLiteral("no space for ") + what});
            throw FileSystemFailure(QStringLiteral("Cannot write file"), path,
                                    QStringLiteral("No space left on device"));
        case Fault::denied:
            m_log.append({firedIndex, path, access, rule.fault, QStringLiteral("access denied to ") + what});
            throw FileSystemFailure(QStringLiteral("Cannot open file"), path, QStringLiteral("Access is denied"));
        case Fault::unreadable:
            m_log.append({firedIndex, path, access, rule.fault, QStringLiteral("unreadable for a moment: ") + what});
            throw FileSystemFailure(QStringLiteral("Cannot open file"), path,
                                    QStringLiteral("The process cannot access the file because it is being used "
                                                   "by another process"));
        }
    }

    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    QList<Rule> m_rules;
    QList<int> m_released;
    QHash<QString, int> m_holding;
    QList<Entry> m_log;
    int m_fired = 0;
    bool m_dead = false;
};

}  // namespace testing
