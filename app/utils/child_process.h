#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

class QProcess;

// Runs an executable directly with an argument list (no shell, so paths need no quoting),
// with the inherited environment and working folder, and waits for it without blocking
// the event loop.
class ChildProcess {
public:
    struct Result {
        int exitCode = 0;  // non-zero (negative) when the child crashed
        QString standardOutput;
        QString standardError;
    };

    ChildProcess() = delete;

    // Fails with a Failure carrying the system's text when the program cannot be started.
    static QCoro::Task<Result> run(QString program, QStringList arguments);
    // Sets up a process as run() starts it.
    static void prepare(QProcess& process, const QString& program, const QStringList& arguments);
    // Waits for a started process to end and collects what it gave; fails as run() does.
    static QCoro::Task<Result> waitFor(QProcess& process);
};
