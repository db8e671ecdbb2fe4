#include "utils/child_process_group.h"

#include "core/failures.h"
#include "engine/engine_app_api.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#ifdef Q_OS_WIN
#include <windows.h>
#elif defined(Q_OS_LINUX)
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace {

constexpr int kEndWaitMs = 3000;

QSet<ChildProcessGroup*>& groups()
{
    static QSet<ChildProcessGroup*> all;
    return all;
}

#ifdef Q_OS_WIN
// One job holds every group's children; the system closes its handle when the program ends,
// however it ends, and that ends what is in it.
HANDLE childJob()
{
    static const HANDLE job = [] {
        HANDLE handle = ::CreateJobObjectW(nullptr, nullptr);
        if (handle) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            ::SetInformationJobObject(handle, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
        }
        return handle;
    }();
    return job;
}
#endif

// Ties the child to the program before it runs (Linux) or as soon as it runs (Windows).
void tieBeforeStart(QProcess& process)
{
#if defined(Q_OS_LINUX)
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The program may have ended between the fork and the line above.
        if (::getppid() != parent) {
            ::_exit(127);
        }
    });
#else
    Q_UNUSED(process);
#endif
}

void tieAfterStart(QProcess& process)
{
#ifdef Q_OS_WIN
    HANDLE job = childJob();
    if (!job || process.processId() == 0) {
        return;
    }
    HANDLE child = ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(process.processId()));
    if (child) {
        ::AssignProcessToJobObject(job, child);
        ::CloseHandle(child);
    }
#else
    Q_UNUSED(process);
#endif
}

void removeQuietly(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        QDir(path).removeRecursively();
    } else if (info.exists()) {
        QFile::remove(path);
    }
}

}  // namespace

ChildProcessGroup::ChildProcessGroup(QStringList leftovers) : m_leftovers(std::move(leftovers))
{
    // Set with the first group, so the engine ends them before any could outlive a close.
    static const bool installed = [] {
        cvEngineSetCloseStop(&ChildProcessGroup::endAll);
        return true;
    }();
    Q_UNUSED(installed);
    groups().insert(this);
}

ChildProcessGroup::~ChildProcessGroup() { groups().remove(this); }

void ChildProcessGroup::removeAtEnd(const QString& path)
{
    if (!m_leftovers.contains(path)) {
        m_leftovers.append(path);
    }
}

QCoro::Task<ChildProcess::Result> ChildProcessGroup::run(QString program, QStringList arguments)
{
    const QString endedMessage = QStringLiteral("程序已退出，%1 已停止").arg(QFileInfo(program).fileName());
    if (m_ended) {
        throw Failure(endedMessage);
    }
    QProcess process;
    ChildProcess::prepare(process, program, arguments);
    tieBeforeStart(process);
    m_running.append(&process);
    process.start();
    if (process.state() != QProcess::NotRunning) {
        tieAfterStart(process);
    }
    ChildProcess::Result result;
    try {
        result = co_await ChildProcess::waitFor(process);
    } catch (...) {
        m_running.removeAll(&process);
        throw;
    }
    m_running.removeAll(&process);
    if (m_ended) {
        throw Failure(endedMessage);
    }
    co_return result;
}

void ChildProcessGroup::end()
{
    m_ended = true;
    for (QProcess* process : std::as_const(m_running)) {
        process->kill();
    }
    // Gone before their files go (Windows keeps a file open in a running process).
    for (QProcess* process : std::as_const(m_running)) {
        process->waitForFinished(kEndWaitMs);
    }
    for (const QString& path : std::as_const(m_leftovers)) {
        removeQuietly(path);
    }
    m_leftovers.clear();
}

void ChildProcessGroup::endAll()
{
    const QSet<ChildProcessGroup*> all = groups();
    for (ChildProcessGroup* group : all) {
        if (!group->m_ended) {
            group->end();
        }
    }
}
