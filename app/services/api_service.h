#pragma once

#include "core/json_util.h"
#include "core/provider_container.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

class HttpClient;

// The one client of the cloud REST API besides the account and the update check.
// AI submits give the job record at once (see getJob/waitJob for waiting). Arguments
// follow the order of their names (aspect ratio, prompt, resolution, ...).
class ApiService {
public:
    static constexpr qint64 kDefaultWaitMs = 2400 * 1000;

    explicit ApiService(std::shared_ptr<HttpClient> client);
    Q_DISABLE_COPY(ApiService)

    QCoro::Task<Json> txt2img(QString aspectRatio, QString prompt, QString resolution);
    QCoro::Task<Json> img2img(QString aspectRatio, QStringList imageUrls, QString prompt, QString resolution);
    QCoro::Task<Json> img2video(QString aspectRatio, int duration, QString imageUrl, QStringList imageUrls,
                                QString model, QString prompt);
    // `duration` is whole seconds or the text "auto"; it is sent unchanged.
    QCoro::Task<Json> img2videoSeedance(QString aspectRatio, QStringList audioUrls, Json duration, bool generateAudio,
                                        QStringList imageUrls, QString prompt, QString resolution, QString tier,
                                        QStringList videoUrls);
    QCoro::Task<Json> tryon(QString garmentImageUrl, QString modelImageUrl);
    QCoro::Task<Json> recognize(QString imageUrl, std::optional<QString> prompt);
    QCoro::Task<Json> ugcFusion(QString fusionPrompt, QString modelImageUrl, QString productImageUrl);
    QCoro::Task<Json> ugcAnalyze(QString fusionImageUrl, QString modelImageUrl, QString productImageUrl);
    QCoro::Task<Json> ugcScripts(QString productDescription, QString productName, QString scriptLanguage, Json steps,
                                 QString visualAnalysis, bool speechOnly = false);
    QCoro::Task<Json> ugcFirstFrame(QString fusionImageUrl, QString model, QString speech, QString visualPrompt);
    QCoro::Task<Json> ugcStep(QString firstFrameUrl, QString model, QString speech, int stepIndex, int stepTotal,
                              QString visualPrompt);
    QCoro::Task<Json> ugcDub(QString lang, QString speech, QString syncMode, QString videoUrl, QString voiceLang,
                             QString voiceUrl);

    // One read of a job: the answer's "job" object.
    QCoro::Task<Json> getJob(QString id);
    // Reads every 4 s on the Clock until the job finished; fails with "job_timeout".
    QCoro::Task<Json> waitJob(QString id, qint64 timeoutMs = kDefaultWaitMs);
    // Number of jobs the server cancelled.
    QCoro::Task<qint64> cancelActiveJobs();

    QCoro::Task<Json> uploadImageFile(QString path);
    QCoro::Task<Json> uploadVideoFile(QString path);
    QCoro::Task<Json> uploadAudioFile(QString path);

    QCoro::Task<Json> wallet();
    // The answer's "items" list (empty when absent or null).
    QCoro::Task<Json> transactions();
    QCoro::Task<Json> myRecharges();
    // Numbers are sent as given (integers stay integers).
    QCoro::Task<Json> submitRecharge(Json amountCny, Json creditsRequested, QString note, QString referenceNo);

    // A web address the server can fetch: web addresses unchanged, server paths resolved,
    // local files uploaded (again on every call).
    QCoro::Task<QString> ensureRemoteImage(QString reference);
    QCoro::Task<QString> ensureRemoteVideo(QString reference);
    QCoro::Task<QString> ensureRemoteAudio(QString reference);

    static QString resolveMediaUrl(const std::optional<QString>& path);
    static QString absoluteFromUpload(const Json& answer);

private:
    QCoro::Task<Json> submit(QString path, Json body);
    static Json asJob(const Json& answer);
    QCoro::Task<Json> upload(QString path, QString filePath);
    QCoro::Task<QString> ensureRemote(QString reference, QString uploadPath, QString failureText);
    QCoro::Task<Json> itemsOf(QString path);

    std::shared_ptr<HttpClient> m_client;
};

extern const Provider<ApiService> apiServiceProvider;
