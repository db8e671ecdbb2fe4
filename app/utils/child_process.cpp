#include "utils/child_process.h"

#include "core/failures.h"

#include <QCoroSignal>
#include <QProcess>

#include <chrono>

QCoro::Task<ChildProcess::Result> ChildProcess::run(QString program, QStringList arguments)
{
    QProcess process;
    prepare(process, program, arguments);
    process.start();
    co_return co_await waitFor(process);
}

void ChildProcess::prepare(QProcess& process, const QString& program, const QStringList& arguments)
{
    // ffmpeg polls its standard input for key commands; give it nothing to read.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProgram(program);
    process.setArguments(arguments);
}

QCoro::Task<ChildProcess::Result> ChildProcess::waitFor(QProcess& process)
{
    // QCoro's own process awaiters miss FailedToStart and stop after 30 s, so follow the
    // state changes until the child is gone.
    while (process.state() != QProcess::NotRunning) {
        co_await qCoro(&process, &QProcess::stateChanged, std::chrono::seconds(5));
    }
    if (process.error() == QProcess::FailedToStart) {
        throw Failure(process.errorString());
    }

    Result result;
    if (process.exitStatus() == QProcess::CrashExit) {
        result.exitCode = process.exitCode() != 0 ? -qAbs(process.exitCode()) : -1;
    } else {
        result.exitCode = process.exitCode();
    }
    result.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    result.standardError = QString::fromUtf8(process.readAllStandardError());
    co_return result;
}
