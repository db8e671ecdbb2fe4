#pragma once

#include <QString>

#include <QCoroTask>

class UgcStudioState;

// The storyboard stages of the studio: the fusion image with its visual analysis, adding
// and removing steps, and the scripts of all steps followed by every first frame.
class UgcStoryStages {
public:
    explicit UgcStoryStages(UgcStudioState& state) : m_state(state) {}
    Q_DISABLE_COPY(UgcStoryStages)

    QCoro::Task<> generateFusion();
    // "veo" for a person shot, "sora" for a product close-up.
    void addStep(const QString& model);
    // Nothing while AI work runs.
    void removeStep(int index);
    QCoro::Task<> generateScripts();

    // "产品特写" for sora, else "人物分镜".
    static QString modelLabel(const QString& model);

private:
    // The work of the two stages above, from the uploads to the saved result.
    QCoro::Task<> fuse();
    QCoro::Task<> writeScripts();
    QCoro::Task<> runAnalyze();
    QCoro::Task<> generateAllFirstFrames();

    UgcStudioState& m_state;
};
