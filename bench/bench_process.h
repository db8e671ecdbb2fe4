#pragma once

// What the benchmarks that start the runnable tree share: a program's processor time, read
// from /proc, and its start up to the first frame it reports.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace bench {

// Processor time of all threads of a process so far (the first figure of each schedstat).
inline double cpuMs(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    double ns = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (stat.open(QIODevice::ReadOnly)) {
            ns += stat.readAll().split(' ').value(0).toDouble();
        }
    }
    return ns / 1e6;
}

// Starts `program` with its own home folder and waits until it prints "first-frame" (the
// runner does with CORVANTA_REPORT_FIRST_FRAME, the bare label always); false, with the
// reason on stderr, when it does not.
inline bool startToFirstFrame(QProcess& runner, const QString& program, const QString& home, int timeoutMs = 20000)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVANTA_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("USERPROFILE"), home);
    runner.setProcessEnvironment(env);
    runner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    runner.start(program, QStringList());
    if (!runner.waitForStarted(5000)) {
        std::fprintf(stderr, "bench: %s did not start\n", qPrintable(program));
        return false;
    }
    QByteArray output;
    QDeadlineTimer deadline(timeoutMs);
    while (!output.contains("first-frame\n") && !deadline.hasExpired() && runner.state() == QProcess::Running) {
        runner.waitForReadyRead(5);
        output += runner.readAllStandardOutput();
    }
    if (!output.contains("first-frame\n")) {
        std::fprintf(stderr, "bench: no first frame from %s; output: %s\n", qPrintable(program), output.constData());
        return false;
    }
    return true;
}

// Ends a program started by startToFirstFrame.
inline void stop(QProcess& runner)
{
    runner.terminate();
    if (!runner.waitForFinished(5000)) {
        runner.kill();
        runner.waitForFinished(2000);
    }
}

}  // namespace bench
