/*
 * Finds child processes by scanning /proc and parsing the stat entries, and kills those still
 * running. The listing, the running check and the kill share one parser, so a process that ends
 * during a scan just fails to parse and counts as gone.
 */
#include "support/child_processes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csignal>

namespace testing {

namespace {

struct ProcessStat {
    QString name;
    char state = '?';
    qint64 parent = -1;
};

// "pid (name) state ppid ...": the name may itself hold spaces and parentheses.
bool readStat(qint64 pid, ProcessStat& stat)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());
    const qsizetype open = text.indexOf(QLatin1Char('('));
    // The last ')' ends the name, since the name may hold one itself: "42 (a) b) S 7" gives the
    // name "a) b", the state S and the parent 7.
    const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open) {
        return false;
    }
    stat.name = text.mid(open + 1, close - open - 1);
    // Skips the ')' and the space after it, so the state comes first and the parent second.
    const QStringList rest = text.mid(close + 2).split(QLatin1Char(' '));
    if (rest.size() < 2 || rest[0].isEmpty()) {
        return false;
    }
    stat.state = rest[0].at(0).toLatin1();
    stat.parent = rest[1].toLongLong();
    return true;
}

}  // namespace

QList<qint64> childProcesses(const QString& name, qint64 parent)
{
    if (parent == 0) {
        parent = QCoreApplication::applicationPid();
    }
    QList<qint64> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        ProcessStat stat;
        // Entries such as "self" are no numbers and drop out before their stat is read; a zombie
        // has already ended and only waits for its parent.
        if (number && readStat(pid, stat) && stat.parent == parent && stat.name == name && stat.state != 'Z') {
            pids.append(pid);
        }
    }
    return pids;
}

bool isRunning(qint64 pid)
{
    ProcessStat stat;
    return readStat(pid, stat) && stat.state != 'Z' && stat.state != 'X';
}

void killLeft(const QList<qint64>& pids)
{
    for (qint64 pid : pids) {
        // Checked just before the signal, since a process may have ended after the list was made.
        if (isRunning(pid)) {
            ::kill(pid_t(pid), SIGKILL);
        }
    }
}

}  // namespace testing
