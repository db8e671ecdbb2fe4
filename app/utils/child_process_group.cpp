#include "utils/child_process_group.h"

#include "core/background.h"
#include "core/failures.h"
#include "core/plain_http_client.h"
#include "core/stop_signal.h"
#include "engine/engine_app_api.h"
#include "utils/local_files.h"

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

}  // namespace

ChildProcessGroup::ChildProcessGroup(QStringList leftovers)
    : m_leftovers(std::move(leftovers)), m_stop(std::make_shared<StopSignal>())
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

QString ChildProcessGroup::endedMessage(const QString& what) const
{
    return QStringLiteral("程序已退出，%1 已停止").arg(what);
}

QCoro::Task<ChildProcess::Result> ChildProcessGroup::run(QString program, QStringList arguments)
{
    const QString ended = endedMessage(QFileInfo(program).fileName());
    if (m_stop->isSet()) {
        throw Failure(ended);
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
    if (m_stop->isSet()) {
        throw Failure(ended);
    }
    co_return result;
}

QCoro::Task<> ChildProcessGroup::copy(QString source, QString target)
{
    const QString ended = endedMessage(QFileInfo(source).fileName());
    // The pool job keeps the signal: it may still run for a block after the group is gone.
    // It holds before it looks, so an end either is seen here or waits for the job.
    const auto copyUnlessEnded = [source, target, stop = m_stop] {
        const StopSignal::Hold holding(*stop);
        const auto stopped = [&stop] { return stop->isSet(); };
        return !stopped() && LocalFiles::copyUnlessStopped(source, target, stopped);
    };
    bool copied = false;
    try {
        copied = co_await runInBackground(copyUnlessEnded);
    } catch (const std::exception&) {
        if (!m_stop->isSet()) {
            throw;
        }
    }
    if (!copied || m_stop->isSet()) {
        throw Failure(ended);
    }
}

QCoro::Task<> ChildProcessGroup::download(std::shared_ptr<PlainHttpClient> http, QString url, QString target)
{
    const QString ended = endedMessage(url);
    try {
        co_await http->download(url, target, m_stop);
    } catch (const std::exception&) {
        if (!m_stop->isSet()) {
            throw;
        }
    }
    if (m_stop->isSet()) {
        throw Failure(ended);
    }
}

void ChildProcessGroup::end()
{
    // The downloads let go of their files here, the copies after their block.
    m_stop->set();
    for (QProcess* process : std::as_const(m_running)) {
        process->kill();
    }
    // Gone before their files go (Windows keeps a file open in a running process).
    for (QProcess* process : std::as_const(m_running)) {
        process->waitForFinished(kEndWaitMs);
    }
    m_stop->waitUntilLetGo(kEndWaitMs);
    for (const QString& path : std::as_const(m_leftovers)) {
        LocalFiles::removeAll(path);
    }
    m_leftovers.clear();
}

void ChildProcessGroup::endAll()
{
    const QSet<ChildProcessGroup*> all = groups();
    for (ChildProcessGroup* group : all) {
        if (!group->m_stop->isSet()) {
            group->end();
        }
    }
}
