/*
 * Follows a submitted job to its end by polling. settle() is the entry for a submit answer: it
 * asks needsWait() whether polling is needed, hands over to run() if so, and turns a failed record
 * into an exception. run() reports through progressAt() after a poll that finds the job
 * unfinished.
 */
#include "widgets/module_screen/module_job_wait.h"

#include "core/clock.h"
#include "core/failures.h"
#include "services/api_service.h"

#include <algorithm>

ModuleJobWait::Plan ModuleJobWait::imagePlan()
{
    return {4000, 2400 * 1000, 0.25, 0.04, 0.63, 0.88, QStringLiteral("生成中，请稍候…")};
}

double ModuleJobWait::progressAt(const Plan& plan, int polls)
{
    // With the image plan, poll 5 gives 0.25 + 0.20 = 0.45; at poll 16 the added 0.64 is cut to
    // 0.63, so progress stays at 0.88 from there on.
    const double added = std::clamp(plan.step * polls, 0.0, plan.span);
    return std::clamp(plan.base + added, plan.base, plan.cap);
}

QString ModuleJobWait::status(const Json& job) { return json::textOr(job, "status"); }

bool ModuleJobWait::needsWait(const Json& job)
{
    // Without an id there is nothing to poll, so settle() takes such an answer as it stands.
    if (json::textOr(job, "id").isEmpty()) {
        return false;
    }
    const QString s = status(job);
    return s != QLatin1String("completed") && s != QLatin1String("failed");
}

QCoro::Task<Json> ModuleJobWait::run(ApiService& api, QString jobId, Plan plan, QPointer<QObject> alive, Report report)
{
    Clock& clock = Clock::instance();
    const qint64 deadline = clock.nowMs() + plan.deadlineMs;
    int polls = 0;
    while (clock.nowMs() < deadline) {
        Json job = co_await api.getJob(jobId);
        const QString s = status(job);
        if (s == QLatin1String("completed") || s == QLatin1String("failed")) {
            co_return job;
        }
        ++polls;
        // Looked at after the poll and not after the delay, so one more request can go out once
        // the screen has gone; api must remain valid for it.
        if (!alive) {
            co_return job;
        }
        report(progressAt(plan, polls), s == QLatin1String("queued") ? QStringLiteral("排队中…") : plan.runningText);
        co_await clock.delay(plan.intervalMs);
    }
    throw Failure(QStringLiteral("job_timeout"));
}

QCoro::Task<std::optional<Json>> ModuleJobWait::settle(ApiService& api, Json job, Plan plan, QPointer<QObject> alive,
                                                       Report report, std::optional<QPair<QString, double>> waitStep,
                                                       QString failedText)
{
    if (needsWait(job)) {
        if (waitStep) {
            report(waitStep->second, waitStep->first);
        }
        job = co_await run(api, json::textOr(job, "id"), std::move(plan), alive, report);
        // Comes before the status check, so a job that failed after the screen went ends quietly
        // instead of throwing.
        if (!alive) {
            co_return std::nullopt;
        }
    }
    if (status(job) == QLatin1String("failed")) {
        const QString error = json::textOr(job, "error");
        throw Failure(error.isEmpty() ? failedText : error);
    }
    co_return job;
}
