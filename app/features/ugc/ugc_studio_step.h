#pragma once

#include "models/ugc_draft.h"

#include <memory>

// One storyboard step of the studio in memory: the stored step and what runs on it now.
// The studio keeps each step behind a shared pointer, so a job that ends after the step
// was deleted writes into its own object and never into a neighbour.
struct UgcStudioStep : UgcDraftStep {
    bool busyFrame = false;
    bool busyVideo = false;
    bool busyDub = false;

    UgcStudioStep() = default;
    explicit UgcStudioStep(UgcDraftStep stored) : UgcDraftStep(std::move(stored)) {}

    // A new step of the add-step buttons: the model, empty texts, nothing made.
    static std::shared_ptr<UgcStudioStep> added(const QString& model);

    UgcDraftStep stored() const { return static_cast<const UgcDraftStep&>(*this); }
    bool busy() const { return busyFrame || busyVideo || busyDub; }
    bool operator==(const UgcStudioStep&) const = default;

    // The local first frame exists or a first-frame address is known.
    bool hasFirstFrame() const;
    // The local step video exists.
    bool hasOriginal() const;
    // The local dubbed video exists.
    bool hasDub() const;
    // Some video of the step can go into the film (a local file or a non-blank address).
    bool hasAnyVideo() const;
    // The video and dub fields become none (a new first frame makes them stale).
    void dropVideos();
};
