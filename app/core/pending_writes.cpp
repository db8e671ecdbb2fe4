#include "core/pending_writes.h"

#include "engine/engine_app_api.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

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

QStringList PendingWrites::filesUnderWayIn(const QString& folder) const
{
    const QString path = QDir(folder).path();
    QStringList files;
    for (auto line = m_lines.cbegin(); line != m_lines.cend(); ++line) {
        const bool writing = std::any_of(line->turns.cbegin(), line->turns.cend(),
                                         [](const Turn* turn) { return turn->m_kind == Turn::Kind::write; });
        if (writing && QFileInfo(line.key()).path() == path) {
            files.append(line.key());
        }
    }
    return files;
}

int PendingWrites::turnsOf(const QString& file) const
{
    const auto line = m_lines.constFind(file);
    return line == m_lines.cend() ? 0 : int(line->turns.size());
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

PendingWrites::Turn::Turn(PendingWrites& writes, QString file, Kind kind)
    : m_writes(writes), m_file(std::move(file)), m_kind(kind)
{
    if (m_kind == Kind::write) {
        ++m_writes.m_underWay;
    }
    Line& line = m_writes.m_lines[m_file];
    line.turns.append(this);
    m_ready = line.turns.size() == 1;
}

PendingWrites::Turn::~Turn()
{
    const auto line = m_writes.m_lines.find(m_file);
    if (line != m_writes.m_lines.end()) {
        const bool wasRunning = !line->turns.isEmpty() && line->turns.first() == this;
        line->turns.removeOne(this);
        if (line->turns.isEmpty()) {
            m_writes.m_lines.erase(line);
        } else if (wasRunning) {
            Turn* next = line->turns.first();
            next->m_ready = true;
            // The next turn of the file starts from the event loop, not inside this one's end.
            if (const std::coroutine_handle<> waiting = next->m_waiting) {
                QMetaObject::invokeMethod(
                    &m_writes, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
            }
        }
    }
    if (m_kind == Kind::write && --m_writes.m_underWay == 0) {
        Q_EMIT m_writes.allDone();
    }
}
