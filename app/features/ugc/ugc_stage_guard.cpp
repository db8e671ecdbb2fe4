#include "features/ugc/ugc_stage_guard.h"

#include "features/ugc/ugc_studio_state.h"

std::shared_ptr<UgcStudioStep> UgcStageGuard::idleStep(UgcStudioState& state, int index, const QString& busyText)
{
    std::shared_ptr<UgcStudioStep> step = state.stepAt(index);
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
        if (check.fails) {
            state.errorText = check.text;
            state.rebuild();
            return true;
        }
    }
    return false;
}
