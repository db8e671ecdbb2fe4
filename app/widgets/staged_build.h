#pragma once

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

// Runs the parts of a page's construction one per turn of the event loop, so that making,
// styling, laying out and first painting a large page never happen in one long turn. A
// timer about a frame apart (not a posted call, which would run before the paints it
// causes) starts each part: input and the paints of the earlier parts come between them.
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
