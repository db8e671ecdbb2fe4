/*
 * Keeps a first-in, first-out queue of callbacks and a single-shot timer that runs one per shot
 * until the queue is empty.
 */
#include "widgets/staged_build.h"

StagedBuild::StagedBuild(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, &StagedBuild::runNext);
}

void StagedBuild::then(std::function<void()> part)
{
    m_parts.append(std::move(part));
    m_timer.start();
}

void StagedBuild::runNext()
{
    if (m_parts.isEmpty()) {
        return;
    }
    // The part is moved to a local and the timer re-armed first, so no member is touched after the
    // part has run.
    const std::function<void()> part = m_parts.takeFirst();
    if (!m_parts.isEmpty()) {
        m_timer.start();
    }
    part();
}
