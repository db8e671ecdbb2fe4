#pragma once

#include "core/json_util.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class ApiService;
class UgcStudioState;
struct UgcStudioStep;

// The jobs of one storyboard step: its first frame (from the fusion image) and its step
// video (from the first frame), each repeated once with a fresh upload of the source image
// when the cloud could not use the address; and the first frames taken without a job.
class UgcStepStages {
public:
    explicit UgcStepStages(UgcStudioState& state) : m_state(state) {}
    Q_DISABLE_COPY(UgcStepStages)

    QCoro::Task<> generateFirstFrame(int index);
    QCoro::Task<> runVideo(int index);

    // A first frame picked from the library (a local file): copied and set, resetting the step.
    QCoro::Task<> pickFirstFrame(int index, QString path);
    // The other steps, in order, whose first frame can be copied to step `index`.
    QList<int> otherFrameCandidates(int index) const;
    // Copies the first frame of step `from` to step `to`.
    QCoro::Task<> applyFirstFrameFromStep(int from, int to);

    // Downloads a step video (`tag` "dub" or "orig" marks the file name) and records it on
    // the step, as its dub with `asDub`; a failed download goes to the step's error. Gives the
    // local path, none on failure; never fails.
    static QCoro::Task<std::optional<QString>> downloadStepVideo(std::shared_ptr<UgcStudioStep> step, QString url,
                                                                 QString tag = {}, bool asDub = false);

private:
    struct Source {
        std::optional<QString> localPath;
        std::optional<QString> remoteUrl;
    };
    struct FrameBackup {
        std::optional<QString> localPath;
        std::optional<QString> remoteUrl;
    };

    struct Outcome {
        bool closed = false;
        // Something threw (the first try or its repeat).
        bool threw = false;
        // The failure left for the step's error after the repeat rule.
        std::exception_ptr failure;
    };
    // The work of pickFirstFrame and applyFirstFrameFromStep (`number`, `m`, `n`: the steps' numbers).
    QCoro::Task<> copyPickedFirstFrame(std::shared_ptr<UgcStudioStep> step, QString path, int number);
    QCoro::Task<> copyFirstFrame(std::shared_ptr<UgcStudioStep> source, std::shared_ptr<UgcStudioStep> target, int m,
                                 int n);

    using Submit = std::function<QCoro::Task<Json>(bool forceUpload)>;
    using Handle = std::function<QCoro::Task<>(Json record, bool repeat)>;

    // A failed answer is submitted again with the source image uploaded when it exists
    // locally; so is a thrown failure that is neither a stuck slot nor throttling. The two
    // callables must outlive the awaited task.
    QCoro::Task<Outcome> runWithRepeat(QPointer<UgcStudioState> self, Source source, const Submit& submit,
                                       const Handle& handle);
    static QCoro::Task<Json> submitFirstFrame(std::shared_ptr<ApiService> api, Source source, UgcStudioStep request,
                                              bool forceUpload);
    static QCoro::Task<Json> submitStep(std::shared_ptr<ApiService> api, Source source, UgcStudioStep request,
                                        int stepIndex, int stepTotal, bool forceUpload);
    QCoro::Task<> handleFrame(std::shared_ptr<UgcStudioStep> step, Json record, FrameBackup old, int number,
                              bool repeat);
    QCoro::Task<> handleVideo(std::shared_ptr<UgcStudioStep> step, Json record, bool repeat);
    QCoro::Task<> setStepFirstFrame(std::shared_ptr<UgcStudioStep> step, std::optional<QString> localPath,
                                    std::optional<QString> remoteUrl, QString message);
    // Asks whether to write the scripts first and runs them when the user agrees.
    QCoro::Task<> offerScripts(QString title, QString text);

    UgcStudioState& m_state;
};
