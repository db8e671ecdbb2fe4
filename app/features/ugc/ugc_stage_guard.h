#pragma once

#include <QString>

#include <QCoroTask>

#include <initializer_list>
#include <memory>

class UgcStudioState;
struct UgcStudioStep;

// The checks at the head of a studio stage: a stage that may not start says why on the
// error line and redraws the page, and nothing else changes. And the end of a stage's
// work, whose failure goes to the error line.
class UgcStageGuard {
public:
    enum class End { Done, Failed, Closed };

    struct Check {
        bool fails;
        QString text;
    };

    // The step at `index`; none when there is no such step (quietly) or another AI action
    // is running (the error line then reads `busyText`).
    static std::shared_ptr<UgcStudioStep> idleStep(UgcStudioState& state, int index, const QString& busyText);
    // Whether one of the checks fails; the first failing one's text goes to the error line.
    static bool stops(UgcStudioState& state, std::initializer_list<Check> checks);
    // Awaits a stage's work. A failure, while the studio is open, is shown through ApiErrors
    // on the error line and the page redrawn. Closed when the studio closed meanwhile: then
    // nothing of it is touched.
    static QCoro::Task<End> ended(UgcStudioState& state, QCoro::Task<> work);
};
