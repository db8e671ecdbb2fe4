/*
 * Tests a studio action before it starts and sorts out how it ended; a refusal or a failure puts
 * its text in the state and redraws.
 */
#include "features/ugc/ugc_stage_guard.h"

#include "features/ugc/ugc_studio_state.h"
#include "utils/api_errors.h"

#include <QPointer>

std::shared_ptr<UgcStudioStep> UgcStageGuard::idleStep(UgcStudioState& state, int index, const QString& busyText)
{
    std::shared_ptr<UgcStudioStep> step = state.stepAt(index);
    // A missing step is refused without a message, a busy studio with busyText.
    if (!step) {
        return nullptr;
    }
    if (stops(state, {{state.aiBusy(), busyText}})) {
        return nullptr;
    }
    return step;
}

bool UgcStageGuard::stops(UgcStudioState& state, std::initializer_list<Check> checks)
{
    for (const Check& check : checks) {
        // The first failing check supplies the message, so the order of the checks matters.
        if (check.fails) {
            state.errorText = check.text;
            state.rebuild();
            return true;
        }
    }
    return false;
}

QCoro::Task<UgcStageGuard::End> UgcStageGuard::ended(UgcStudioState& state, QCoro::Task<> work)
{
    QPointer<UgcStudioState> self(&state);
    std::exception_ptr failure;
    try {
        co_await std::move(work);
    } catch (...) {
        failure = std::current_exception();
    }
    // The state may be gone after the wait, so it is tested before use; closing hides even a
    // failure.
    if (!studioOpen(self)) {
        co_return End::Closed;
    }
    if (!failure) {
        co_return End::Done;
    }
    state.errorText = ApiErrors::friendly(failure);
    state.rebuild();
    co_return End::Failed;
}
