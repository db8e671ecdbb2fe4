/*
 * Wraps the server's HTTP interface in coroutines that build a JSON body, send it through the
 * shared client and check the shape of the answer. Generation calls go through submit() and return
 * a job, which the caller then follows to its end with waitJob(). Upload, billing and cancel calls
 * return their result directly. The ensureRemote functions turn a local file or server path into
 * an address, which is how local media can be made ready for the calls that take URLs. Answers of
 * an unexpected shape are reported as TypeFailure.
 */
#include "services/api_service.h"

#include "core/app_config.h"
#include "core/clock.h"
#include "core/failures.h"
#include "core/http_client.h"

#include <QFileInfo>
#include <QSet>

namespace {

// The pause between two status requests in waitJob(), in milliseconds.
constexpr qint64 kPollMs = 4000;

// Entries whose trimmed text is not empty, untrimmed, in order, later duplicates dropped.
QStringList cleanedList(const QStringList& entries, const std::optional<QString>& appendTrimmed = std::nullopt)
{
    QStringList candidates;
    for (const QString& entry : entries) {
        if (!entry.trimmed().isEmpty()) {
            candidates.append(entry);
        }
    }
    // The extra entry goes last, so it becomes the first image only when the list has no usable
    // entry. From {" ", "a", "a"} and " b " the result is {"a", "b"}.
    if (appendTrimmed && !appendTrimmed->trimmed().isEmpty()) {
        candidates.append(appendTrimmed->trimmed());
    }
    QStringList result;
    QSet<QString> seen;
    for (const QString& entry : candidates) {
        // Duplicates are found by exact text. List entries are not trimmed, so " a" and "a" both
        // stay.
        if (!seen.contains(entry)) {
            seen.insert(entry);
            result.append(entry);
        }
    }
    return result;
}

Json text(const QString& value) { return json::toStd(value); }

Json requireObject(const Json& body, const char* what)
{
    // An array, a text or a null answer is rejected here, before callers look up members. The
    // label in `what` tells the failures of the different calls apart.
    if (!body.is_object()) {
        throw TypeFailure(QStringLiteral("%1: the answer is not a JSON object").arg(QLatin1String(what)));
    }
    return body;
}

bool startsWithWebScheme(const QString& text)
{
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

}  // namespace

// The service shares ownership of the client, which therefore lives at least as long as the
// service.
ApiService::ApiService(std::shared_ptr<HttpClient> client) : m_client(std::move(client)) {}

Json ApiService::asJob(const Json& answer)
{
    // Called for its check alone; the returned copy is not needed.
    requireObject(answer, "job submit");
    // Accepts both a job wrapped as {"job": {...}} and a bare job object. When "job" is missing or
    // not an object, the whole answer is taken as the job, so no failure is raised here for it.
    if (const Json* job = json::member(answer, "job"); job && job->is_object()) {
        return *job;
    }
    return answer;
}

QCoro::Task<Json> ApiService::submit(QString path, Json body)
{
    // Parameters here and in the other coroutines are taken by value because the body can be
    // suspended after the caller's expression has ended; references to temporaries would dangle by
    // then.
    const HttpAnswer answer = co_await m_client->post(std::move(path), std::move(body));
    co_return asJob(answer.body);
}

QCoro::Task<Json> ApiService::txt2img(QString aspectRatio, QString prompt, QString resolution)
{
    // The texts are sent as given, empty ones included.
    Json body = Json::object();
    body["prompt"] = text(prompt);
    body["aspect_ratio"] = text(aspectRatio);
    body["resolution"] = text(resolution);
    co_return co_await submit(QStringLiteral("/api/v1/ai/txt2img"), std::move(body));
}

QCoro::Task<Json> ApiService::img2img(QString aspectRatio, QStringList imageUrls, QString prompt, QString resolution)
{
    const QStringList images = cleanedList(imageUrls);
    Json body = Json::object();
    // With no usable image both keys are left out, and the request is still sent. Otherwise the
    // first image appears twice, alone under "image_url" and again at the head of "image_urls".
    if (!images.isEmpty()) {
        body["image_url"] = text(images.first());
        body["image_urls"] = json::fromStringList(images);
    }
    body["prompt"] = text(prompt);
    body["aspect_ratio"] = text(aspectRatio);
    body["resolution"] = text(resolution);
    co_return co_await submit(QStringLiteral("/api/v1/ai/img2img"), std::move(body));
}

QCoro::Task<Json> ApiService::img2video(QString aspectRatio, int duration, QString imageUrl, QStringList imageUrls,
                                        QString model, QString prompt)
{
    // The single image is appended behind the list. With the list {"x"} and the image "y",
    // "image_url" is "x" and "image_urls" is {"x", "y"}; if both name the same image it is sent
    // once.
    const QStringList images = cleanedList(imageUrls, imageUrl);
    Json body = Json::object();
    if (!images.isEmpty()) {
        body["image_url"] = text(images.first());
        body["image_urls"] = json::fromStringList(images);
    }
    body["prompt"] = text(prompt);
    body["model"] = text(model);
    body["aspect_ratio"] = text(aspectRatio);
    body["duration"] = duration;
    co_return co_await submit(QStringLiteral("/api/v1/ai/img2video"), std::move(body));
}

QCoro::Task<Json> ApiService::img2videoSeedance(QString aspectRatio, QStringList audioUrls, Json duration,
                                                bool generateAudio, QStringList imageUrls, QString prompt,
                                                QString resolution, QString tier, QStringList videoUrls)
{
    Json body = Json::object();
    body["prompt"] = text(prompt);
    // Unlike the calls above, the lists are not cleaned: blank entries and duplicates reach the
    // server. Only a list without entries is left out, together with its key.
    if (!imageUrls.isEmpty()) {
        body["image_urls"] = json::fromStringList(imageUrls);
    }
    if (!videoUrls.isEmpty()) {
        body["video_urls"] = json::fromStringList(videoUrls);
    }
    if (!audioUrls.isEmpty()) {
        body["audio_urls"] = json::fromStringList(audioUrls);
    }
    body["tier"] = text(tier);
    // Passed through as JSON, so the caller decides its type, where img2video() fixes it to an
    // integer.
    body["duration"] = std::move(duration);
    body["resolution"] = text(resolution);
    body["aspect_ratio"] = text(aspectRatio);
    body["generate_audio"] = generateAudio;
    co_return co_await submit(QStringLiteral("/api/v1/ai/img2video/seedance"), std::move(body));
}

QCoro::Task<Json> ApiService::tryon(QString garmentImageUrl, QString modelImageUrl)
{
    Json body = Json::object();
    // The parameters come garment first, then model, while the body names the model first. Both
    // are plain strings, so the compiler does not notice swapped arguments.
    body["model_image_url"] = text(modelImageUrl);
    body["garment_image_url"] = text(garmentImageUrl);
    // Fixed for each request; callers have no way to choose another category.
    body["category"] = "tops";
    co_return co_await submit(QStringLiteral("/api/v1/ai/tryon"), std::move(body));
}

QCoro::Task<Json> ApiService::recognize(QString imageUrl, std::optional<QString> prompt)
{
    Json body = Json::object();
    body["image_url"] = text(imageUrl);
    // An absent prompt is sent as an explicit null, with the key present, and so differs from an
    // empty prompt.
    body["prompt"] = prompt ? text(*prompt) : Json(nullptr);
    co_return co_await submit(QStringLiteral("/api/v1/ai/recognize"), std::move(body));
}

QCoro::Task<Json> ApiService::ugcFusion(QString fusionPrompt, QString modelImageUrl, QString productImageUrl)
{
    Json body = Json::object();
    // The three parameters share one type and come in the order prompt, model, product; mixing
    // them up compiles without complaint.
    body["model_image_url"] = text(modelImageUrl);
    body["product_image_url"] = text(productImageUrl);
    body["fusion_prompt"] = text(fusionPrompt);
    co_return co_await submit(QStringLiteral("/api/v1/ai/ugc/fusion"), std::move(body));
}

QCoro::Task<Json> ApiService::ugcAnalyze(QString fusionImageUrl, QString modelImageUrl, QString productImageUrl)
{
    Json body = Json::object();
    // The parameter order is fusion, model, product, the reverse of the order in which the body is
    // filled.
    body["product_image_url"] = text(productImageUrl);
    body["model_image_url"] = text(modelImageUrl);
    body["fusion_image_url"] = text(fusionImageUrl);
    co_return co_await submit(QStringLiteral("/api/v1/ai/ugc/analyze"), std::move(body));
}

QCoro::Task<Json> ApiService::ugcScripts(QString productDescription, QString productName, QString scriptLanguage,
                                         Json steps, QString visualAnalysis, bool speechOnly)
{
    Json body = Json::object();
    body["product_name"] = text(productName);
    body["product_description"] = text(productDescription);
    body["visual_analysis"] = text(visualAnalysis);
    body["script_language"] = text(scriptLanguage);
    body["speech_only"] = speechOnly;
    // The steps are handed over unchecked, so their JSON shape is the caller's responsibility.
    body["steps"] = std::move(steps);
    co_return co_await submit(QStringLiteral("/api/v1/ai/ugc/scripts"), std::move(body));
}

QCoro::Task<Json> ApiService::ugcFirstFrame(QString fusionImageUrl, QString model, QString speech, QString visualPrompt)
{
    Json body = Json::object();
    // This call belongs to one storyboard step; the address it needs is that of the fused image,
    // whereas ugcStep() takes a first frame.
    body["fusion_image_url"] = text(fusionImageUrl);
    body["model"] = text(model);
    body["speech"] = text(speech);
    body["visual_prompt"] = text(visualPrompt);
    co_return co_await submit(QStringLiteral("/api/v1/ai/ugc/first-frame"), std::move(body));
}

QCoro::Task<Json> ApiService::ugcStep(QString firstFrameUrl, QString model, QString speech, int stepIndex,
                                      int stepTotal, QString visualPrompt)
{
    Json body = Json::object();
    body["model"] = text(model);
    body["first_frame_url"] = text(firstFrameUrl);
    body["speech"] = text(speech);
    body["visual_prompt"] = text(visualPrompt);
    // Index and total are sent without a range check, so the caller has to keep them consistent
    // with each other.
    body["step_index"] = stepIndex;
    body["step_total"] = stepTotal;
    co_return co_await submit(QStringLiteral("/api/v1/ai/ugc/step"), std::move(body));
}

QCoro::Task<Json> ApiService::ugcDub(QString lang, QString speech, QString syncMode, QString videoUrl,
                                     QString voiceLang, QString voiceUrl)
{
    Json body = Json::object();
    body["video_url"] = text(videoUrl);
    body["voice_url"] = text(voiceUrl);
    body["speech"] = text(speech);
    body["sync_mode"] = text(syncMode);
    // Both language keys are optional and are left out when empty, while the addresses, the speech
    // and the sync mode are sent even then.
    if (!lang.isEmpty()) {
        body["lang"] = text(lang);
    }
    if (!voiceLang.isEmpty()) {
        body["voice_lang"] = text(voiceLang);
    }
    co_return co_await submit(QStringLiteral("/api/v1/ai/ugc/dub"), std::move(body));
}

QCoro::Task<Json> ApiService::getJob(QString id)
{
    const HttpAnswer answer = co_await m_client->get(QStringLiteral("/api/v1/ai/jobs/") + id);
    requireObject(answer.body, "job status");
    const Json* job = json::member(answer.body, "job");
    // Stricter than asJob(): a status answer must wrap its job, and a bare job object is a failure
    // here.
    if (!job || !job->is_object()) {
        throw TypeFailure(QStringLiteral("job status: the answer has no \"job\" object"));
    }
    co_return *job;
}

QCoro::Task<Json> ApiService::waitJob(QString id, qint64 timeoutMs)
{
    Clock& clock = Clock::instance();
    // The deadline is fixed once, so slow status requests use up the same time budget as the
    // pauses.
    const qint64 deadline = clock.nowMs() + timeoutMs;
    // The time is checked only before a request. With a timeout of 10000 and instant answers,
    // requests go out at 0, 4000 and 8000 ms, and the failure comes at about 12000 ms. A timeout
    // of 0 ends without a request.
    while (clock.nowMs() < deadline) {
        // A failure thrown by a single status request ends the whole wait, as nothing here catches
        // it or tries again. The service must stay alive until the wait is over, since each round
        // uses its members.
        Json job = co_await getJob(id);
        const std::optional<QString> status = json::optionalText(job, "status");
        // A failed job is returned like a completed one, so callers must look at "status" before
        // using the result. Any other status, or none, means another round.
        if (status == QLatin1String("completed") || status == QLatin1String("failed")) {
            co_return job;
        }
        co_await clock.delay(kPollMs);
    }
    throw Failure(QStringLiteral("job_timeout"));
}

QCoro::Task<qint64> ApiService::cancelActiveJobs()
{
    const HttpAnswer answer = co_await m_client->post(QStringLiteral("/api/v1/ai/jobs/cancel-active"));
    const Json body = requireObject(answer.body, "cancel active jobs");
    // The explicit count takes precedence; the length of the "cancelled" list serves only when
    // there is no numeric count. An object with neither gives 0 and no failure.
    if (const Json* count = json::member(body, "count"); count && count->is_number()) {
        co_return json::truncatedInteger(*count);
    }
    if (const Json* cancelled = json::member(body, "cancelled"); cancelled && cancelled->is_array()) {
        co_return qint64(cancelled->size());
    }
    co_return 0;
}

QCoro::Task<Json> ApiService::upload(QString path, QString filePath)
{
    // The answer is returned whole; absoluteFromUpload() can then extract the address from it.
    const HttpAnswer answer = co_await m_client->postFile(std::move(path), std::move(filePath));
    co_return requireObject(answer.body, "upload");
}

QCoro::Task<Json> ApiService::uploadImageFile(QString path)
{
    co_return co_await upload(QStringLiteral("/api/v1/upload/image"), std::move(path));
}

QCoro::Task<Json> ApiService::uploadVideoFile(QString path)
{
    co_return co_await upload(QStringLiteral("/api/v1/upload/video"), std::move(path));
}

QCoro::Task<Json> ApiService::uploadAudioFile(QString path)
{
    co_return co_await upload(QStringLiteral("/api/v1/upload/audio"), std::move(path));
}

QCoro::Task<Json> ApiService::wallet()
{
    const HttpAnswer answer = co_await m_client->get(QStringLiteral("/api/v1/billing/wallet"));
    co_return requireObject(answer.body, "wallet");
}

QCoro::Task<Json> ApiService::itemsOf(QString path)
{
    const HttpAnswer answer = co_await m_client->get(std::move(path));
    const Json body = requireObject(answer.body, "list");
    const Json* items = json::member(body, "items");
    // A missing or null list means there is nothing to show and gives an empty array. A value of
    // another type is a failure, so callers can rely on receiving an array.
    if (!items || items->is_null()) {
        co_return Json::array();
    }
    if (!items->is_array()) {
        throw TypeFailure(QStringLiteral("list: \"items\" is not a list"));
    }
    co_return *items;
}

QCoro::Task<Json> ApiService::transactions()
{
    co_return co_await itemsOf(QStringLiteral("/api/v1/billing/transactions"));
}

QCoro::Task<Json> ApiService::myRecharges()
{
    co_return co_await itemsOf(QStringLiteral("/api/v1/billing/recharge-requests"));
}

QCoro::Task<Json> ApiService::submitRecharge(Json amountCny, Json creditsRequested, QString note, QString referenceNo)
{
    Json body = Json::object();
    // Both amounts are JSON values of the caller's choosing. The parameters put the amount of
    // money before the credits, so swapped arguments would compile.
    body["credits_requested"] = std::move(creditsRequested);
    body["amount_cny"] = std::move(amountCny);
    body["reference_no"] = text(referenceNo);
    body["note"] = text(note);
    // Posted directly and not through submit(), because the answer is no job and must not be
    // unwrapped as one.
    const HttpAnswer answer =
        co_await m_client->post(QStringLiteral("/api/v1/billing/recharge-requests"), std::move(body));
    co_return requireObject(answer.body, "recharge");
}

QString ApiService::resolveMediaUrl(const std::optional<QString>& path)
{
    // Absent and empty both give an empty string, which ensureRemote() takes as the sign that
    // there is no address.
    if (!path || path->isEmpty()) {
        return {};
    }
    if (startsWithWebScheme(*path)) {
        return *path;
    }
    // A server path such as "/files/a.png" is put behind the API base address. Text without the
    // leading slash is returned unchanged further down.
    if (path->startsWith(QLatin1Char('/'))) {
        return AppConfig::apiBase() + *path;
    }
    return *path;
}

QString ApiService::absoluteFromUpload(const Json& answer)
{
    const std::optional<QString> absolute = json::optionalText(answer, "absolute_url");
    // An empty "absolute_url" is treated like a missing one, and "url" is resolved instead. If
    // that is missing too, the result is empty.
    if (absolute && !absolute->isEmpty()) {
        return *absolute;
    }
    return resolveMediaUrl(json::optionalText(answer, "url"));
}

QCoro::Task<QString> ApiService::ensureRemote(QString reference, QString uploadPath, QString failureText)
{
    // Comes before the file check, so a web address is returned without touching the file system
    // or the network.
    if (startsWithWebScheme(reference)) {
        co_return reference;
    }
    // On Linux and macOS a local absolute path starts with "/" as well: a file that exists
    // here is uploaded, anything else is a server path. A folder is no file to upload.
    const bool isFile = QFileInfo(reference).isFile();
    if (reference.startsWith(QLatin1Char('/')) && !isFile) {
        co_return resolveMediaUrl(reference);
    }
    // What remains here has no leading slash, for example "C:/a.png" or a relative path, and
    // cannot be a server path, so a missing file is an error. A relative path is looked up from
    // the working directory.
    if (!isFile) {
        throw Failure(QStringLiteral("文件不存在: ") + reference);
    }
    // The reference is copied into the call, while the upload path is no longer needed and can be
    // moved.
    const Json answer = co_await upload(std::move(uploadPath), reference);
    const QString address = absoluteFromUpload(answer);
    // The caller's text covers just this case, an upload that was answered without an address.
    // Failures thrown by the upload itself pass through unchanged.
    if (address.isEmpty()) {
        throw Failure(failureText);
    }
    co_return address;
}

QCoro::Task<QString> ApiService::ensureRemoteImage(QString reference)
{
    // The three public variants differ only in the upload path and the text for a missing address;
    // the kind of file is not checked against the chosen path.
    co_return co_await ensureRemote(std::move(reference), QStringLiteral("/api/v1/upload/image"),
                                    QStringLiteral("上传失败"));
}

QCoro::Task<QString> ApiService::ensureRemoteVideo(QString reference)
{
    co_return co_await ensureRemote(std::move(reference), QStringLiteral("/api/v1/upload/video"),
                                    QStringLiteral("视频上传失败"));
}

QCoro::Task<QString> ApiService::ensureRemoteAudio(QString reference)
{
    co_return co_await ensureRemote(std::move(reference), QStringLiteral("/api/v1/upload/audio"),
                                    QStringLiteral("音频上传失败"));
}

// Builds the service from the client that the container supplies through apiClientProvider, so the
// service does not create or configure a client itself.
const Provider<ApiService> apiServiceProvider{
    "apiServiceProvider",
    [](ProviderContainer& container) { return std::make_shared<ApiService>(container.readShared(apiClientProvider)); }};
