/*
 * Orders the work on each file through a linked line of turns and counts the writes under way
 * across all files. A Turn joins the end of its file's line when constructed; the first is ready
 * at once, and a later one suspends in come() until the destructor of the turn before it marks it
 * ready and posts its resumption. Write turns and UnderWay objects raise the count, and its fall
 * to zero emits allDone(), which ends the nested loop of waitUntilDone(). Nothing here locks, so
 * lines and count belong to one thread.
 */
#include "core/pending_writes.h"

#include "engine/engine_app_api.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

PendingWrites& PendingWrites::instance()
{
    // Never deleted, so turns and UnderWay objects that end late in the program's exit still find
    // it.
    static PendingWrites* writes = new PendingWrites;
    return *writes;
}

PendingWrites::PendingWrites()
{
    // Made with the first write, so the engine has this wait before any write can be left.
    cvEngineSetCloseWait([] { instance().waitUntilDone(kCloseWaitMs); });
}

bool PendingWrites::writing(const QString& file) const
{
    const auto line = m_lines.constFind(file);
    // A write counts wherever it stands: a line of a read followed by a write gives true, a line
    // of reads alone gives false.
    for (const Turn* turn = line == m_lines.cend() ? nullptr : line->first; turn; turn = turn->m_next) {
        if (turn->m_kind == Turn::Kind::write) {
            return true;
        }
    }
    return false;
}

QStringList PendingWrites::filesUnderWayIn(const QString& folder) const
{
    // QDir drops a trailing slash, so "/a/" matches the file "/a/x.json". The comparison is
    // textual: a relative folder does not match files listed by absolute path.
    const QString path = QDir(folder).path();
    QStringList files;
    for (auto line = m_lines.cbegin(); line != m_lines.cend(); ++line) {
        if (writing(line.key()) && QFileInfo(line.key()).path() == path) {
            files.append(line.key());
        }
    }
    return files;
}

int PendingWrites::turnsOf(const QString& file) const
{
    int turns = 0;
    const auto line = m_lines.constFind(file);
    for (const Turn* turn = line == m_lines.cend() ? nullptr : line->first; turn; turn = turn->m_next) {
        ++turns;
    }
    return turns;
}

bool PendingWrites::waitUntilDone(int timeoutMs)
{
    // allDone() comes only when the count falls to zero, so without this return an idle call would
    // sit out the whole timeout.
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
    // The count decides, not what ended the loop, as another write may have started since
    // allDone().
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

PendingWrites::Turn::Turn(PendingWrites& writes, QString file, Kind kind)
    : m_writes(writes), m_file(std::move(file)), m_kind(kind)
{
    if (m_kind == Kind::write) {
        ++m_writes.m_underWay;
    }
    Line& line = m_writes.m_lines[m_file];
    if (line.last) {
        line.last->m_next = this;
    } else {
        line.first = this;
        // Nothing stands before this turn, so come() will not suspend.
        m_ready = true;
    }
    line.last = this;
}

PendingWrites::Turn::~Turn()
{
    const auto line = m_writes.m_lines.find(m_file);
    if (line != m_writes.m_lines.end()) {
        if (line->first == this) {
            line->first = m_next;
            if (!m_next) {
                // An emptied line must go: its last pointer would lead the next turn of the file
                // to a destroyed one.
                m_writes.m_lines.erase(line);
            } else {
                // Set even when the next turn is not awaited yet; it has no handle to resume then,
                // and come() finds it ready.
                m_next->m_ready = true;
                // The next turn of the file starts from the event loop, not inside this one's end.
                if (const std::coroutine_handle<> waiting = m_next->m_waiting) {
                    QMetaObject::invokeMethod(
                        &m_writes, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
                }
            }
        } else {
            // Given up before its turn came.
            Turn* before = line->first;
            // With turns A, B, C, dropping B stops the search at A and links A to C. Dropping C
            // makes B the last.
            while (before && before->m_next != this) {
                before = before->m_next;
            }
            if (before) {
                before->m_next = m_next;
                if (line->last == this) {
                    line->last = before;
                }
            }
        }
    }
    if (m_kind == Kind::write && --m_writes.m_underWay == 0) {
        Q_EMIT m_writes.allDone();
    }
}
