#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QThreadPool>

namespace testing {

// Lets the background work already under way finish: the pool's jobs (the stores' reads and
// writes) and what they hand back to the event loop, until turns in a row start nothing new.
// A check that something was not written waits on this after its wait for the timers, so a
// loaded machine cannot make it pass before a late write has landed.
inline void settleBackgroundWork()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    for (int quietTurns = 0; quietTurns < 3;) {
        const bool busy = pool->activeThreadCount() > 0;
        pool->waitForDone(10000);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        quietTurns = busy ? 0 : quietTurns + 1;
    }
}

// The same while `held` pool threads stay blocked on held files: the rest of the work settles
// beside them (waiting for the pool to be done would wait for those too). Work that stays
// blocked as well (behind a lock the held ones keep) is given up on after 10 s.
inline void settleBackgroundWorkBeside(int held)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    QDeadlineTimer deadline(10000);
    for (int quietTurns = 0; quietTurns < 3 && !deadline.hasExpired();) {
        const bool busy = pool->activeThreadCount() > held;
        (void)QTest::qWaitFor([pool, held] { return pool->activeThreadCount() <= held; },
                              int(qMax<qint64>(1, deadline.remainingTime())));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        quietTurns = busy ? 0 : quietTurns + 1;
    }
}

}  // namespace testing
