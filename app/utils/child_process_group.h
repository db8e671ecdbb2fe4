#pragma once

#include "utils/child_process.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class PlainHttpClient;
class QProcess;
class StopSignal;

// The child processes of one piece of local media work (a merge, a trim), the copies and
// downloads it makes into its files, and the files that work leaves on disk while it is under
// way. They end with the program: as the main window closes, every group's children are
// killed, its copies and downloads stopped, its files removed once nothing holds them any more
// (Windows refuses to delete a file that is open), and its work fails, so no ffmpeg runs on as
// an orphan and nothing that no record names stays behind. The children are also tied to the
// program by the system (a job object on Windows, the parent's death signal on Linux), so they
// end even when the program ends without closing.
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
    // Copies a file on the thread pool. The program's end stops it between two blocks and
    // removes what it wrote; it then fails, as it does once the group has ended.
    QCoro::Task<> copy(QString source, QString target);
    // Downloads with `http` (PlainHttpClient::download); the program's end stops it at once.
    QCoro::Task<> download(std::shared_ptr<PlainHttpClient> http, QString url, QString target);

    // Kills the children of every group and waits for them, stops the groups' copies and
    // downloads and waits until they have let go of their files, removes the groups' files,
    // and makes their work fail. Groups made afterwards start afresh.
    static void endAll();

private:
    void end();
    QString endedMessage(const QString& what) const;

    QList<QProcess*> m_running;
    QStringList m_leftovers;
    std::shared_ptr<StopSignal> m_stop;
};
