#include "core/pending_writes.h"

#include "engine/engine_app_api.h"

#include <QEventLoop>
#include <QTimer>

PendingWrites& PendingWrites::instance()
{
    static PendingWrites* writes = new PendingWrites;
    return *writes;
}

PendingWrites::PendingWrites()
{
    // Made with the first write, so the engine has this wait before any write can be left.
    cvEngineSetCloseWait([] { instance().waitUntilDone(kCloseWaitMs); });
}

bool PendingWrites::waitUntilDone(int timeoutMs)
{
    if (m_underWay == 0) {
        return true;
    }
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &PendingWrites::allDone, &loop, &QEventLoop::quit);
    limit.start(timeoutMs);
    // The window is going: what the user does meanwhile is not taken.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return m_underWay == 0;
}

PendingWrites::UnderWay::UnderWay() { ++instance().m_underWay; }

PendingWrites::UnderWay::~UnderWay()
{
    PendingWrites& writes = instance();
    if (--writes.m_underWay == 0) {
        Q_EMIT writes.allDone();
    }
}

PendingWrites::Turn::Turn(PendingWrites& writes, QString file) : m_writes(writes), m_file(std::move(file))
{
    if (!m_writes.m_lines.contains(m_file)) {
        m_writes.m_lines.insert(m_file, Line{});
        m_ready = true;
    }
}

void PendingWrites::Turn::wait(std::coroutine_handle<> waiting) { m_writes.m_lines[m_file].waiting.push_back(waiting); }

PendingWrites::Turn::~Turn()
{
    const auto line = m_writes.m_lines.find(m_file);
    if (line != m_writes.m_lines.end()) {
        if (line->waiting.empty()) {
            m_writes.m_lines.erase(line);
        } else {
            // The next write of the file starts from the event loop, not inside this one's end.
            const std::coroutine_handle<> next = line->waiting.front();
            line->waiting.pop_front();
            QMetaObject::invokeMethod(
                &m_writes, [next] { next.resume(); }, Qt::QueuedConnection);
        }
    }
}
