#pragma once

#include "support/cloud_fixture.h"

#include "core/json_util.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <map>

namespace testing {

// The cloud of the studio's jobs on the fake server: every submit is queued and finishes at
// its first read with the record scripted for its kind, or a made-up success. Signed in as
// `email`; media under /media/ are served from a PNG card and a short clip in `mediaDir`.
class UgcStudioCloud {
public:
    UgcStudioCloud(CloudFixture& cloud, const QString& mediaDir, const QString& email);
    Q_DISABLE_COPY(UgcStudioCloud)

    // The final record of the next job of a kind ("fusion", "first-frame", ...).
    void next(const QString& kind, Json record) { m_records[kind].append(std::move(record)); }
    // The answer of the next submit of a kind, in place of a queued job.
    void nextSubmit(const QString& kind, FakeAnswer answer) { m_submits[kind].append(std::move(answer)); }
    void missing(const QString& mediaPath) { m_missingMedia.append(mediaPath); }

    // Submitted kinds in order.
    QStringList kinds() const;
    QList<RecordedRequest> submits(const QString& kind) const;
    int uploads() const { return m_uploads; }
    QString png() const { return m_png; }
    QString clip() const { return m_clip; }
    QString url(const QString& path) const { return m_cloud.server().url() + path; }

private:
    FakeAnswer submit(const RecordedRequest& request);
    Json madeUp(const QString& kind, const RecordedRequest& request) const;

    CloudFixture& m_cloud;
    QString m_png;
    QString m_clip;
    int m_count = 0;
    int m_uploads = 0;
    std::map<QString, Json> m_jobs;
    QMap<QString, QList<Json>> m_records;
    QMap<QString, QList<FakeAnswer>> m_submits;
    QStringList m_missingMedia;
};

}  // namespace testing
