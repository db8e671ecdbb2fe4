#pragma once

// The whole studio pipeline driven as the page does it, for the end-to-end test and the
// benchmark (both link the UI library that holds the studio).
#include "features/ugc/ugc_film_stages.h"
#include "features/ugc/ugc_locale_stages.h"
#include "features/ugc/ugc_step_stages.h"
#include "features/ugc/ugc_story_stages.h"
#include "features/ugc/ugc_studio_state.h"

#include <QCoroTask>
#include <QString>

#include <stdexcept>

namespace testing {

inline void requireNoError(const UgcStudioState& state, const char* stage, int stepIndex = -1)
{
    if (state.errorText) {
        throw std::runtime_error(std::string(stage) + ": " + state.errorText->toStdString());
    }
    const auto step = state.stepAt(stepIndex);
    if (step && step->error) {
        throw std::runtime_error(std::string(stage) + " of step " + std::to_string(stepIndex + 1) + ": " +
                                 step->error->toStdString());
    }
}

// From two material images and a voice sample to a merged film: fusion with analysis,
// `stepCount` steps, scripts with every first frame, then each step's video and dub, then
// the merge. Throws on the first stage that leaves an error.
inline QCoro::Task<> runWholePipeline(UgcStudioState& state, QString modelImage, QString productImage, QString voice,
                                      int stepCount)
{
    state.setProductName(QStringLiteral("保温杯 Thermo"));
    state.setProductDesc(QStringLiteral("双层真空，12 小时保温"));
    state.setModelImage(modelImage);
    state.setProductImage(productImage);
    state.setVoiceSample(voice);
    co_await state.storyboard().generateFusion();
    requireNoError(state, "fusion");
    for (int i = 0; i < stepCount; ++i) {
        state.storyboard().addStep(i % 2 == 0 ? QStringLiteral("veo") : QStringLiteral("sora"));
    }
    co_await state.storyboard().generateScripts();
    requireNoError(state, "scripts");
    for (int i = 0; i < stepCount; ++i) {
        requireNoError(state, "first frame", i);
    }
    for (int i = 0; i < stepCount; ++i) {
        co_await state.stepJobs().runVideo(i);
        requireNoError(state, "step video", i);
        co_await state.film().runDub(i);
        requireNoError(state, "dub", i);
    }
    co_await state.film().merge();
    requireNoError(state, "merge");
}

// After the base film: the spoken script in each of `codes` (ticked in that order), then
// every step dubbed in it and its film merged. Throws when a loop leaves an error.
inline QCoro::Task<> runLanguageVariants(UgcStudioState& state, QStringList codes)
{
    for (const QString& code : codes) {
        state.variants().toggleLocale(code);
    }
    co_await state.variants().generateSelectedScripts();
    requireNoError(state, "variant scripts");
    co_await state.variants().dubAndMergeSelected();
    requireNoError(state, "variant dubs");
}

}  // namespace testing
