#pragma once

#include "utils/child_process.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

class QProcess;

// The child processes of one piece of local media work (a merge, a trim) and the files that
// work leaves on disk while it is under way. They end with the program: as the main window
// closes, every group's children are killed, its files removed and its runs fail, so no
// ffmpeg runs on as an orphan and nothing that no record names stays behind. The children
// are also tied to the program by the system (a job object on Windows, the parent's death
// signal on Linux), so they end even when the program ends without closing.
class ChildProcessGroup {
public:
    explicit ChildProcessGroup(QStringList leftovers = {});
    ~ChildProcessGroup();
    Q_DISABLE_COPY(ChildProcessGroup)

    // A file or folder to remove should the program end before the work does.
    void removeAtEnd(const QString& path);

    // As ChildProcess::run. Fails once the program's end has ended the group, also when the
    // child had already finished by then: its work is gone with the program.
    QCoro::Task<ChildProcess::Result> run(QString program, QStringList arguments);

    // Kills the children of every group and waits for them, removes the groups' files, and
    // makes their runs fail. Groups made afterwards start afresh.
    static void endAll();

private:
    void end();

    QList<QProcess*> m_running;
    QStringList m_leftovers;
    bool m_ended = false;
};
