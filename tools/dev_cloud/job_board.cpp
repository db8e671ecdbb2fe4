/*
 * Holds jobs in a map by id and moves them towards a final status as they are read. A job enters
 * through create(), each advance() counts one read, and finish() picks "completed" or "failed"
 * from failWith. Media work reports through mediaDone(), which stores the outcome but leaves the
 * status alone, so a later advance() ends the job. A job ended by cancelActive() ignores a late
 * mediaDone().
 */
#include "job_board.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace devcloud {

bool Job::finished() const { return status == QLatin1String("completed") || status == QLatin1String("failed"); }

bool JobBoard::hasActive(const QString& accountId) const
{
    for (const auto& [id, job] : m_jobs) {
        if (job.accountId == accountId && !job.finished()) {
            return true;
        }
    }
    return false;
}

Job& JobBoard::create(const QString& accountId, const QString& kind, double cost)
{
    Job job;
    // 64 random bits written as 16 zero-padded hex digits; drawn again if the id is taken, since
    // emplace() would then return the older job.
    do {
        job.id = QStringLiteral("job_%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    } while (m_jobs.count(job.id) > 0);
    job.accountId = accountId;
    job.kind = kind;
    job.cost = cost;
    job.createdAt = job.updatedAt = QDateTime::currentMSecsSinceEpoch();
    // The reference stays valid while more jobs are added, because std::map does not move its
    // nodes.
    return m_jobs.emplace(job.id, job).first->second;
}

Job* JobBoard::find(const QString& id, const QString& accountId)
{
    const auto it = m_jobs.find(id);
    // An unknown id and another account's job give the same answer.
    if (it == m_jobs.end() || it->second.accountId != accountId) {
        return nullptr;
    }
    return &it->second;
}

void JobBoard::finish(Job& job)
{
    // failWith outranks a result that is already stored, which is dropped.
    if (!job.failWith.isEmpty()) {
        job.status = QStringLiteral("failed");
        job.error = job.failWith;
        job.result = {};
    } else {
        job.status = QStringLiteral("completed");
    }
    job.updatedAt = QDateTime::currentMSecsSinceEpoch();
}

void JobBoard::advance(Job& job)
{
    if (job.finished()) {
        return;
    }
    ++job.reads;
    job.updatedAt = QDateTime::currentMSecsSinceEpoch();
    // With m_polls 3 the reads give queued, running, completed; with 2 they give running,
    // completed. Reads still count while media is pending, so a slow job can finish on the first
    // read after mediaDone().
    if (!job.hang && !job.mediaPending && job.reads >= m_polls) {
        finish(job);
        return;
    }
    job.status = (job.reads == 1 && m_polls > 2) ? QStringLiteral("queued") : QStringLiteral("running");
}

// Skips the hang, mediaPending and read-count checks of advance().
void JobBoard::finishNow(Job& job) { finish(job); }

void JobBoard::mediaDone(const QString& id, const QJsonObject& result, const QString& error)
{
    const auto it = m_jobs.find(id);
    if (it == m_jobs.end() || it->second.finished()) {
        return;  // cancelled meanwhile
    }
    Job& job = it->second;
    job.mediaPending = false;
    job.result = result;
    // A failure text set earlier is kept over the media error.
    if (!error.isEmpty() && job.failWith.isEmpty()) {
        job.failWith = error;
    }
}

QStringList JobBoard::cancelActive(const QString& accountId)
{
    QStringList ids;
    for (auto& [id, job] : m_jobs) {
        if (job.accountId == accountId && !job.finished()) {
            job.status = QStringLiteral("failed");
            job.error = QStringLiteral("cancelled");
            job.result = {};
            job.mediaPending = false;
            job.updatedAt = QDateTime::currentMSecsSinceEpoch();
            ids.append(id);
        }
    }
    return ids;
}

QJsonObject JobBoard::record(const Job& job)
{
    QJsonObject record;
    record.insert(QLatin1String("id"), job.id);
    record.insert(QLatin1String("kind"), job.kind);
    record.insert(QLatin1String("status"), job.status);
    record.insert(QLatin1String("error"), job.error.isEmpty() ? QJsonValue() : QJsonValue(job.error));
    record.insert(QLatin1String("result"),
                  job.status == QLatin1String("completed") ? QJsonValue(job.result) : QJsonValue());
    record.insert(QLatin1String("created_at"), job.createdAt);
    record.insert(QLatin1String("updated_at"), job.updatedAt);
    return record;
}

}  // namespace devcloud
