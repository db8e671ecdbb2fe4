#pragma once

#include <QList>
#include <QString>

namespace testing {

// The processes named `name` (the executable's file name) whose parent is `parent`, this
// process by default; read from /proc.
QList<qint64> childProcesses(const QString& name, qint64 parent = 0);
// Whether the process runs: it exists and is not a zombie waiting to be reaped.
bool isRunning(qint64 pid);
// Kills what is still running of `pids`, so a failed test leaves no orphan behind.
void killLeft(const QList<qint64>& pids);

}  // namespace testing
