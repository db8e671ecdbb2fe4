#pragma once

#include <QCoreApplication>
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
// beside them (waiting for the pool to be done would wait for those too).
inline void settleBackgroundWorkBeside(int held)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    for (int quietTurns = 0; quietTurns < 3;) {
        const bool busy = pool->activeThreadCount() > held;
        (void)QTest::qWaitFor([pool, held] { return pool->activeThreadCount() <= held; }, 10000);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        quietTurns = busy ? 0 : quietTurns + 1;
    }
}

}  // namespace testing
