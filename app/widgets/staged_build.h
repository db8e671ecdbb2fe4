#pragma once

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

// Runs the parts of a page's construction one per turn of the event loop, so that making,
// styling, laying out and first painting a large page never happen in one long turn. A
// zero-interval timer (not a posted call) starts each part: pending input and paints of
// the earlier parts are handled between them.
class StagedBuild : public QObject {
    Q_OBJECT

public:
    explicit StagedBuild(QObject* parent);
    Q_DISABLE_COPY(StagedBuild)

    // Adds a part after the ones already waiting.
    void then(std::function<void()> part);
    bool pending() const { return !m_parts.isEmpty(); }

private:
    void runNext();

    QTimer m_timer;
    QList<std::function<void()>> m_parts;
};
