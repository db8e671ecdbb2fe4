#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>

namespace devcloud {

// One server-side AI job.
struct Job {
    QString id;
    QString accountId;
    QString kind;  // the submit path after "/api/v1/ai/", e.g. "txt2img"
    QString status = QStringLiteral("queued");
    int reads = 0;
    bool mediaPending = false;  // its media is still being made
    bool hang = false;          // never finishes (a made-up time-out)
    QString failWith;           // fails with this text once it finishes
    QJsonObject result;
    QString error;
    double cost = 0;
    bool charged = false;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;

    bool finished() const;
};

// The jobs of all users. A job is "queued", then "running", and finishes after a number of
// reads (and once its media exists); each user holds at most one unfinished job.
class JobBoard {
public:
    explicit JobBoard(int pollsToFinish) : m_polls(pollsToFinish) {}

    void setPollsToFinish(int polls) { m_polls = polls; }
    bool hasActive(const QString& accountId) const;
    Job& create(const QString& accountId, const QString& kind, double cost);
    // The job of that id when it belongs to the account.
    Job* find(const QString& id, const QString& accountId);
    // One read of the job by its owner: moves it on.
    void advance(Job& job);
    // Finishes the job now (a submit whose answer is final).
    void finishNow(Job& job);
    // The media of a job is ready, or could not be made (non-empty error).
    void mediaDone(const QString& id, const QJsonObject& result, const QString& error);
    // Cancels the account's unfinished jobs; gives their ids.
    QStringList cancelActive(const QString& accountId);

    static QJsonObject record(const Job& job);

private:
    void finish(Job& job);

    int m_polls;
    std::map<QString, Job> m_jobs;
};

}  // namespace devcloud
