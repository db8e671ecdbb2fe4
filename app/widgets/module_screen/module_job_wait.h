#pragma once

#include "core/json_util.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <QPair>

#include <functional>
#include <optional>

class ApiService;

// A module screen's own wait on a cloud job: polls at once and then every interval until
// the job is "completed" or "failed", reporting progress and a status text after every
// running poll; fails with "job_timeout" past the deadline. When the screen (`alive`) is
// gone, it returns the last polled record at once, so the run can end quietly.
class ModuleJobWait {
public:
    struct Plan {
        qint64 intervalMs;
        qint64 deadlineMs;
        double base;
        double step;
        double span;
        double cap;
        QString runningText;
    };
    // Text-to-image and image-to-image: 4 s, 2400 s, 0.25 + 0.04 per poll up to 0.88.
    static Plan imagePlan();

    // Progress after the `polls`-th running poll.
    static double progressAt(const Plan& plan, int polls);

    using Report = std::function<void(double progress, const QString& status)>;
    static QCoro::Task<Json> run(ApiService& api, QString jobId, Plan plan, QPointer<QObject> alive, Report report);
    // A submit answer taken to its end: a job still running is waited for (`waitStep`,
    // when given, reported first), and a "failed" record raises its "error" (`failedText`
    // when it has none). None when `alive` went away during the wait.
    static QCoro::Task<std::optional<Json>> settle(ApiService& api, Json job, Plan plan, QPointer<QObject> alive,
                                                   Report report, std::optional<QPair<QString, double>> waitStep,
                                                   QString failedText);

    // Whether a submit answer names a job still to wait for: an "id" and a status other
    // than "completed" and "failed".
    static bool needsWait(const Json& job);
    // The job's "status" in its text form ("" when absent).
    static QString status(const Json& job);
};
