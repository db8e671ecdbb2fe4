#pragma once

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class UgcStudioState;
struct UgcStudioStep;

// The end of the pipeline: dubbing a step with the voice sample, keeping a step video's own
// sound, joining one clip per step into the film on this machine, and the cancel of server
// jobs that hold the user's slot.
class UgcFilmStages {
public:
    static constexpr qint64 kDubWaitMs = 1200 * 1000;

    explicit UgcFilmStages(UgcStudioState& state) : m_state(state) {}
    Q_DISABLE_COPY(UgcFilmStages)

    QCoro::Task<> runDub(int index);
    QCoro::Task<> useOriginalAudio(int index);
    QCoro::Task<> merge();
    QCoro::Task<> cancelStuckServerJob();

    // Steps whose video can go into the film, and whether every one of at least two can.
    int mergeReadyCount() const;
    bool allDubsReady() const;

    // The local clip of a step for the film, downloading what is missing; none when the
    // step has nothing usable.
    static QCoro::Task<std::optional<QString>> ensureClipForMerge(std::shared_ptr<UgcStudioStep> step);
    // The local step video, downloaded when only its address is known; none without one.
    static QCoro::Task<std::optional<QString>> ensureOriginalLocal(std::shared_ptr<UgcStudioStep> step);
    // The clip of a step from its local files alone.
    static std::optional<QString> clipForMerge(const UgcStudioStep& step);

private:
    // Downloads the step's original video from its address (`number` names the file).
    QCoro::Task<> fetchOriginal(std::shared_ptr<UgcStudioStep> step, int number);

    UgcStudioState& m_state;
};
