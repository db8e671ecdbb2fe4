/*
 * Plays the cloud that the studio's jobs run on: the constructor writes a small picture and clip
 * and registers handlers on a fake server for sign-in, uploads, media, submits and job reads. A
 * submit is answered as queued, while its finished record is already stored under the new id, so
 * the first read of that id finds the job done. Tests put records or whole answers in a line per
 * kind, and each submit of that kind takes the oldest one. The handlers hold a pointer to the
 * StudioCloud, so it must stay at its address for as long as the server may call them.
 */
#pragma once

// The fake cloud of the studio's jobs, shared by the studio state and page tests.

#include "core/json_util.h"
#include "support/fake_cloud_server.h"
#include "support/test_clips.h"

#include <QImage>
#include <QMap>
#include <QString>
#include <QStringList>

#include <map>

namespace ugctest {

using testing::FakeAnswer;
using testing::RecordedRequest;

// The cloud of the studio's jobs on the fake server: every submit is queued and finishes at
// its first read with the record scripted for its kind, or a made-up success.
class StudioCloud {
public:
    StudioCloud(testing::FakeCloudServer& server, const QString& mediaDir, const QString& email) : m_server(server)
    {
        // The media files are written before the handlers are registered, because the media
        // handler serves them for every path a job result or upload names.
        m_png = mediaDir + "/card.png";
        QImage image(64, 96, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(m_png);
        m_clip = mediaDir + "/clip.mp4";
        testing::makeClip(m_clip, 64, 96, 0.5, true);

        server.on("GET", "/api/v1/auth/me",
                  FakeAnswer::json({{"ok", true}, {"user", {{"email", email.toStdString()}}}}));
        server.onHandler("POST", "/api/v1/upload/*", [this](const RecordedRequest& request) {
            const QString kind = request.path.section('/', -1);
            return FakeAnswer::json(
                {{"url", QStringLiteral("/media/uploads/%1-%2").arg(kind).arg(++m_uploads).toStdString()}});
        });
        server.onHandler("GET", "/media/*", [this](const RecordedRequest& request) {
            // Paths given to missing() are matched whole and stay missing for good, so a test can
            // have a finished job whose picture cannot be fetched.
            if (m_missingMedia.contains(request.path)) {
                return FakeAnswer::json({{"detail", "Not Found"}}, 404);
            }
            return FakeAnswer::file(request.path.endsWith(".mp4") ? m_clip : m_png);
        });
        server.onHandler("POST", "/api/v1/ai/ugc/*",
                         [this](const RecordedRequest& request) { return submit(request); });
        server.onHandler("GET", "/api/v1/ai/jobs/*", [this](const RecordedRequest& request) {
            const QString id = request.path.section('/', -1);
            // An id that was never submitted gets a null job, since the map makes an empty entry
            // for it.
            return FakeAnswer::json({{"ok", true}, {"job", m_jobs[id]}});
        });
    }

    // The final record of the next job of a kind ("fusion", "first-frame", ...).
    void next(const QString& kind, Json record) { m_records[kind].append(std::move(record)); }
    // The answer of the next submit of a kind, in place of a queued job.
    void nextSubmit(const QString& kind, FakeAnswer answer) { m_submits[kind].append(std::move(answer)); }
    void missing(const QString& mediaPath) { m_missingMedia.append(mediaPath); }
    // Every later submit is answered this much later (the job runs meanwhile).
    void delaySubmits(int ms) { m_submitDelayMs = ms; }

    // Submitted kinds in order.
    QStringList kinds() const
    {
        QStringList list;
        for (const RecordedRequest& request : m_server.requests()) {
            if (request.method == "POST" && request.path.startsWith("/api/v1/ai/ugc/")) {
                // The prefix "/api/v1/ai/ugc/" is 15 characters long, so
                // "/api/v1/ai/ugc/first-frame" gives "first-frame". submit() cuts the kind out in
                // the same way.
                list.append(request.path.mid(15));
            }
        }
        return list;
    }
    QList<RecordedRequest> submits(const QString& kind) const
    {
        return m_server.requestsTo("POST", "/api/v1/ai/ugc/" + kind);
    }
    int uploads() const { return m_uploads; }
    QString png() const { return m_png; }
    QString clip() const { return m_clip; }
    QString url(const QString& path) const { return m_server.url() + path; }

private:
    FakeAnswer submit(const RecordedRequest& request)
    {
        const QString kind = request.path.mid(15);
        // A scripted answer goes out as it is: no job is stored, the job counter stays where it
        // was, a record waiting for this kind is kept for the next submit, and the delay of
        // delaySubmits() is not applied.
        if (!m_submits[kind].isEmpty()) {
            return m_submits[kind].takeFirst();
        }
        const QString id = QStringLiteral("job-%1").arg(++m_count);
        Json record;
        if (!m_records[kind].isEmpty()) {
            record = m_records[kind].takeFirst();
        } else {
            record = {{"status", "completed"}, {"result", madeUp(kind, request)}};
        }
        // The id is written over whatever the scripted record holds, so tests can leave it out.
        record["id"] = id.toStdString();
        m_jobs[id] = record;
        return FakeAnswer::json({{"ok", true}, {"job", {{"id", id.toStdString()}, {"status", "queued"}}}})
            .delayed(m_submitDelayMs);
    }

    Json madeUp(const QString& kind, const RecordedRequest& request) const
    {
        // The counter was already raised by submit(), so the first job, "job-1", gets media names
        // ending in 1, such as "/media/gen/fusion-1.png".
        const std::string n = std::to_string(m_count);
        if (kind == "fusion") {
            return {{"image_url", "/media/gen/fusion-" + n + ".png"}};
        }
        if (kind == "analyze") {
            return {{"analysis", "人物与产品光线一致"}};
        }
        if (kind == "scripts") {
            Json steps = Json::array();
            // The made-up scripts match the request: three steps sent give three speeches and
            // visual prompts, numbered from 1. A request without a JSON body gives an empty list,
            // and a body has to contain "steps".
            const size_t count = request.json ? request.json->at("steps").size() : 0;
            for (size_t i = 0; i < count; ++i) {
                steps.push_back(
                    {{"speech", "口播 " + std::to_string(i + 1)}, {"visual_prompt", "画面 " + std::to_string(i + 1)}});
            }
            return {{"steps", steps}};
        }
        if (kind == "first-frame") {
            return {{"image_url", "/media/gen/frame-" + n + ".png"}};
        }
        if (kind == "step") {
            return {{"video_url", "/media/gen/step-" + n + ".mp4"}};
        }
        // Any kind not named above ends here with a video.
        return {{"video_url", "/media/gen/dub-" + n + ".mp4"}};
    }

    testing::FakeCloudServer& m_server;
    QString m_png;
    QString m_clip;
    int m_count = 0;
    int m_uploads = 0;
    int m_submitDelayMs = 0;
    std::map<QString, Json> m_jobs;
    QMap<QString, QList<Json>> m_records;
    QMap<QString, QList<FakeAnswer>> m_submits;
    QStringList m_missingMedia;
};

}  // namespace ugctest
