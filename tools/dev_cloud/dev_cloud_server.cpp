/*
 * Answers a local HTTP version of the cloud API: accounts, AI jobs, uploads, billing, an update
 * check and the media files. start() has to succeed first, because it creates the account store
 * and media maker that the handlers use without checking. A request runs from handleRequest()
 * through route() to one handler, whose Reply handleRequest() then writes out. A job starts in
 * submit(), gets its content from produce(), advances when the client reads it, and is charged
 * once it is found completed. The pending fault is one value for the whole server, set by the
 * options or the debug endpoint and used up by the next submit.
 */
#include "dev_cloud_server.h"

#include "media_maker.h"
#include "multipart_form.h"
#include "text_maker.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTextStream>
#include <QUrlQuery>

namespace devcloud {

namespace {

// The slash at the end matters: route() cuts off exactly this many characters, so the rest starts
// with a group name, as in "ai/txt2img".
const QString kApi = QStringLiteral("/api/v1/");

// The label holds UTF-8 bytes and has to be read with fromUtf8(), as chargeIfDone() does. The cost
// is in credits and serves both the balance check in submit() and the later charge.
struct KindInfo {
    const char* kind;
    const char* label;
    double cost;
};

// Every AI submit path (after "/api/v1/ai/"), its name in credit movements and its price.
constexpr KindInfo kKinds[] = {
    {"txt2img", "文生图", 2},           {"img2img", "图生图", 2},           {"tryon", "模特试衣", 3},
    {"recognize", "AI 识图", 1},        {"img2video", "图生视频", 10},      {"img2video/seedance", "参考生视频", 10},
    {"ugc/fusion", "UGC 融合图", 2},    {"ugc/analyze", "UGC 视觉分析", 1}, {"ugc/scripts", "UGC 段落脚本", 1},
    {"ugc/first-frame", "UGC 首帧", 2}, {"ugc/step", "UGC 分镜视频", 8},    {"ugc/dub", "配音", 5},
};

// Null means that no such AI path exists, which route() answers with 404. submit() and
// chargeIfDone() use the result without a null check and rely on that gate. A new kind needs a row
// in the table and a branch in produce().
const KindInfo* kindInfo(const QString& kind)
{
    for (const KindInfo& info : kKinds) {
        if (kind == QLatin1String(info.kind)) {
            return &info;
        }
    }
    return nullptr;
}

// Used for the log line only, so a method without its own case may share the name OTHER.
QString methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Head: return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options: return QStringLiteral("OPTIONS");
    case QHttpServerRequest::Method::Patch: return QStringLiteral("PATCH");
    default: return QStringLiteral("OTHER");
    }
}

// Lets a client send a field as text or as a number: a step_index of 2 and one of "2" both give
// "2". Numbers keep six significant digits, so 1234567 becomes "1.23457e+06". A missing field,
// null, a boolean, an array or an object gives an empty string.
QString text(const QJsonObject& body, const char* key)
{
    const QJsonValue value = body.value(QLatin1String(key));
    if (value.isString()) {
        return value.toString();
    }
    if (value.isDouble()) {
        return QString::number(value.toDouble());
    }
    return {};
}

// Whole seconds of a clip: the asked length, kept short.
int clipSeconds(const QJsonValue& duration)
{
    // Takes the length as a number or as text. 10 is cut to 4 and 1 is raised to 2, while a
    // missing value, "5s" or the fraction 2.5 converts to 0 and so gives 3.
    const int asked = duration.isDouble() ? duration.toInt() : duration.toString().toInt();
    return asked <= 0 ? 3 : qBound(2, asked, 4);
}

// Fits the size into a square of longSide and keeps its proportions. Clearing the lowest bit
// rounds both sides down to even numbers, which common video formats with halved colour planes
// need: 1000x1400 at 640 scales to 457x640 and ends as 456x640.
QSize scaledTo(const QSize& size, int longSide)
{
    const QSize s = size.scaled(longSide, longSide, Qt::KeepAspectRatio);
    return QSize(s.width() & ~1, s.height() & ~1);
}

// Numeric comparison of dotted versions ("0.1.3+4" < "0.2.0"); the build part counts last.
int compareVersions(const QString& a, const QString& b)
{
    // Only runs of digits are collected, so "0.1.3+4" becomes 0, 1, 3, 4 and separators or letters
    // have no weight. The pattern is static so that it is built once.
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    QList<qlonglong> x;
    QList<qlonglong> y;
    for (auto it = digits.globalMatch(a); it.hasNext();) {
        x.append(it.next().captured().toLongLong());
    }
    for (auto it = digits.globalMatch(b); it.hasNext();) {
        y.append(it.next().captured().toLongLong());
    }
    // The numbers are compared position by position and a missing one counts as 0, so "1.2" equals
    // "1.2.0" while "1.2.0+4" is newer than both. The first difference decides: "0.1.3+4" against
    // "0.2.0" stops at 1 and 2 and gives -1.
    for (qsizetype i = 0; i < qMax(x.size(), y.size()); ++i) {
        const qlonglong p = i < x.size() ? x[i] : 0;
        const qlonglong q = i < y.size() ? y[i] : 0;
        if (p != q) {
            return p < q ? -1 : 1;
        }
    }
    return 0;
}

}  // namespace

// Touches neither disk nor network. The fault and its text are copied out of the options because
// they change while the server runs, whereas m_options keeps the start values.
DevCloudServer::DevCloudServer(const DevCloudOptions& options, QObject* parent)
    : QAbstractHttpServer(parent), m_options(options), m_jobs(options.pollsToFinish), m_nextFault(options.nextFault),
      m_failText(options.failText)
{
}

DevCloudServer::~DevCloudServer() = default;

// On false the socket is not bound and no request is served. The listen comes last, so a bad state
// folder or account file is reported before a port is taken.
bool DevCloudServer::start(QString* error)
{
    // Resolved once, so that a relative folder keeps its meaning even if the working directory
    // changes later.
    const QString stateDir = QDir(m_options.stateDir).absolutePath();
    if (!QDir().mkpath(stateDir)) {
        *error = QStringLiteral("cannot create the state folder %1").arg(stateDir);
        return false;
    }
    m_accounts = std::make_unique<AccountStore>(stateDir + QStringLiteral("/state.json"), m_options.startCredits);
    if (!m_accounts->load(error)) {
        return false;
    }
    m_media = new MediaMaker(stateDir + QStringLiteral("/media"), m_options.ffmpeg, this);
    auto* tcp = new QTcpServer(this);
    // Binding to the loopback address keeps the server out of reach of other machines. Port 0 lets
    // the system choose a free one.
    if (!tcp->listen(QHostAddress::LocalHost, m_options.port)) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2 (is another dev_cloud running? "
                                "stop it or pass another --port)")
                     .arg(m_options.port)
                     .arg(tcp->errorString());
        // The error text had to be read before this. Without the delete the unused socket would
        // stay behind as a child of the server.
        delete tcp;
        return false;
    }
    // Read back from the socket rather than from the options, since with port 0 only the socket
    // knows the real number.
    m_port = tcp->serverPort();
    // bind() expects a server that is already listening; from here on its connections lead to
    // handleRequest().
    bind(tcp);
    return true;
}

// Meaningful only after start() has succeeded. It ends without a slash, because the media paths
// appended to it begin with one.
QString DevCloudServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

// Replaces a fault that is still waiting, so only the last call counts. An empty text makes
// submit() fall back to its own wording.
void DevCloudServer::setNextFault(JobFault fault, const QString& text)
{
    m_nextFault = fault;
    m_failText = text;
}

// Leaves reply.file unset, which is how handleRequest() knows to send the body. The content type
// stays at Reply's default, so that default has to suit JSON.
DevCloudServer::Reply DevCloudServer::json(int status, const QJsonObject& body)
{
    Reply reply;
    reply.status = status;
    reply.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return reply;
}

// The code field is added only when there is one, so clients see it missing rather than empty.
DevCloudServer::Reply DevCloudServer::failure(int status, const QString& error, const QString& code)
{
    QJsonObject body{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
    if (!code.isEmpty()) {
        body.insert(QStringLiteral("code"), code);
    }
    return json(status, body);
}

// Returning true tells the base class that the request was dealt with. That holds for errors too,
// as they are ordinary replies with their own status.
bool DevCloudServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // The logged time covers routing and handing over the answer; a large file may still be on its
    // way to the client after that.
    QElapsedTimer timer;
    timer.start();
    Reply reply = route(request);
    auto responder = makeResponder(request, socket);
    // Belongs to the reply as routed. If the file cannot be opened, reply is replaced below and
    // its new status has to be cast again.
    const auto status = static_cast<QHttpServerResponder::StatusCode>(reply.status);
    if (!reply.file.isEmpty()) {
        // On the heap because sending goes on after this method returns: the responder takes
        // ownership of the device in write(). Only when open() fails does it have to be deleted
        // here.
        auto* file = new QFile(reply.file);
        if (file->open(QIODevice::ReadOnly)) {
            responder.write(file, reply.contentType, status);
        } else {
            delete file;
            // Assigned to reply, not just sent, so that the log line shows the 500 as well.
            reply = failure(500, QStringLiteral("cannot read media file"));
            responder.write(reply.body, reply.contentType, static_cast<QHttpServerResponder::StatusCode>(reply.status));
        }
    } else {
        responder.write(reply.body, reply.contentType, status);
    }
    // Logs the path without the query. Qt::endl flushes, so each line appears at once even when
    // the output goes to a pipe.
    if (m_logging) {
        QTextStream out(stdout);
        out << QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")) << ' '
            << methodName(request.method()) << ' ' << request.url().path() << ' ' << reply.status << ' '
            << timer.elapsed() << " ms" << Qt::endl;
    }
    return true;
}

// The base class requires this override and calls it for requests that handleRequest() declines by
// returning false, which the implementation above does not do.
void DevCloudServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    auto responder = makeResponder(request, socket);
    responder.write(QHttpServerResponder::StatusCode::NotFound);
}

// Header name and scheme are compared without regard to case; 7 is the length of "bearer ", so
// "Bearer abc" gives "abc". With no such header, or another scheme, the token is empty and the
// caller's account lookup has to turn it down.
QString DevCloudServer::tokenOf(const QHttpServerRequest& request) const
{
    for (const auto& [key, value] : request.headers()) {
        if (key.compare("authorization", Qt::CaseInsensitive) == 0) {
            const QByteArray v = value.trimmed();
            if (v.left(7).compare("bearer ", Qt::CaseInsensitive) == 0) {
                return QString::fromUtf8(v.mid(7).trimmed());
            }
        }
    }
    return {};
}

// The order of the tests matters, since several paths are prefixes of others. Media, the debug
// endpoint, auth and the update check are answered before the token is looked at.
DevCloudServer::Reply DevCloudServer::route(const QHttpServerRequest& request)
{
    const QString path = request.url().path();
    const bool get = request.method() == QHttpServerRequest::Method::Get;
    const bool post = request.method() == QHttpServerRequest::Method::Post;

    if (path.startsWith(QLatin1String("/media/"))) {
        return get ? media(path) : failure(405, QStringLiteral("method_not_allowed"));
    }
    if (path == QLatin1String("/debug/next-job")) {
        if (!post) {
            return failure(405, QStringLiteral("method_not_allowed"));
        }
        // A body that is not a JSON object turns into an empty one; its missing fault word then
        // fails in parseJobFault() and gives 400.
        return debugNextJob(QJsonDocument::fromJson(request.body()).object());
    }
    if (!path.startsWith(kApi)) {
        return failure(404, QStringLiteral("not_found"));
    }
    const QString rest = path.mid(kApi.size());

    if (rest.startsWith(QLatin1String("auth/"))) {
        // 5 is the length of "auth/", so the action arrives as "login" or "me".
        return auth(rest.mid(5), request);
    }
    if (rest == QLatin1String("site/app/update")) {
        return get ? updateCheck(request) : failure(405, QStringLiteral("method_not_allowed"));
    }

    // Everything below needs a signed-in user.
    const auto account = m_accounts->accountForToken(tokenOf(request));
    const bool known = rest.startsWith(QLatin1String("ai/")) || rest.startsWith(QLatin1String("upload/")) ||
                       rest.startsWith(QLatin1String("billing/"));
    // Checked ahead of the token, so a path outside the three groups gives 404 even when signed
    // out. Inside a group the token comes first: "ai/xyz" gives 401 without one and 404 with one.
    if (!known) {
        return failure(404, QStringLiteral("not_found"));
    }
    if (!account) {
        return failure(401, QStringLiteral("unauthorized"), QStringLiteral("invalid_token"));
    }

    // Has to stand before the "ai/jobs/" test, which would otherwise take "cancel-active" for a
    // job id and refuse the POST with 405.
    if (rest == QLatin1String("ai/jobs/cancel-active")) {
        if (!post) {
            return failure(405, QStringLiteral("method_not_allowed"));
        }
        const QStringList ids = m_jobs.cancelActive(*account);
        return json(200, {{QStringLiteral("ok"), true},
                          {QStringLiteral("count"), static_cast<int>(ids.size())},
                          {QStringLiteral("cancelled"), QJsonArray::fromStringList(ids)}});
    }
    // Has to come before the general "ai/" branch, where "jobs/..." would be looked up as a kind
    // and end in 404.
    if (rest.startsWith(QLatin1String("ai/jobs/"))) {
        return get ? readJob(rest.mid(8), *account) : failure(405, QStringLiteral("method_not_allowed"));
    }
    if (rest.startsWith(QLatin1String("ai/"))) {
        // May itself contain a slash, as in "ugc/first-frame", so it is matched whole against the
        // table.
        const QString kind = rest.mid(3);
        if (!kindInfo(kind)) {
            return failure(404, QStringLiteral("not_found"));
        }
        if (!post) {
            return failure(405, QStringLiteral("method_not_allowed"));
        }
        const QJsonDocument doc = QJsonDocument::fromJson(request.body());
        // Stricter than the other handlers, which read a broken body as empty. Refusing it here,
        // before submit(), also leaves the pending fault in place for the next proper request.
        if (!doc.isObject()) {
            return failure(400, QStringLiteral("a JSON object body is required"), QStringLiteral("bad_request"));
        }
        return submit(kind, *account, doc.object());
    }
    if (rest.startsWith(QLatin1String("upload/"))) {
        const QString kind = rest.mid(7);
        // Restricted to three words because the kind is passed on to newMediaPath() when the file
        // is stored.
        if (kind != QLatin1String("image") && kind != QLatin1String("video") && kind != QLatin1String("audio")) {
            return failure(404, QStringLiteral("not_found"));
        }
        return post ? upload(kind, *account, request) : failure(405, QStringLiteral("method_not_allowed"));
    }
    // Only "billing/" is left at this point, as the other two groups have returned above. A GET
    // without a body gives an empty object, which the reading branches do not use.
    const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
    return billing(rest.mid(8), post, *account, body);
}

// Reached without the account check in route(), so "me" looks up the token itself and the other
// actions work without a signed-in account.
DevCloudServer::Reply DevCloudServer::auth(const QString& action, const QHttpServerRequest& request)
{
    const bool post = request.method() == QHttpServerRequest::Method::Post;
    if (action == QLatin1String("me")) {
        if (request.method() != QHttpServerRequest::Method::Get) {
            return failure(405, QStringLiteral("method_not_allowed"));
        }
        const auto account = m_accounts->accountForToken(tokenOf(request));
        if (!account) {
            return failure(401, QStringLiteral("invalid_token"));
        }
        return json(200, {{QStringLiteral("ok"), true}, {QStringLiteral("user"), m_accounts->user(*account)}});
    }
    if (action == QLatin1String("logout")) {
        if (!post) {
            return failure(405, QStringLiteral("method_not_allowed"));
        }
        // The answer is ok whatever the token was, so a client can log out twice or with an
        // expired token and still get a clean result.
        m_accounts->logout(tokenOf(request));
        return json(200, {{QStringLiteral("ok"), true}});
    }
    if (action != QLatin1String("login") && action != QLatin1String("register")) {
        return failure(404, QStringLiteral("not_found"));
    }
    if (!post) {
        return failure(405, QStringLiteral("method_not_allowed"));
    }
    const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
    const QString email = body.value(QLatin1String("email")).toString();
    const QString password = body.value(QLatin1String("password")).toString();
    // Filled by the account store when it returns an empty token, and then names the reason that
    // is mapped to a status below.
    QString code;
    QString token;
    if (action == QLatin1String("register")) {
        token = m_accounts->registerAccount(email, password, body.value(QLatin1String("name")).toString(), &code);
    } else {
        token = m_accounts->login(email, password, &code);
    }
    if (token.isEmpty()) {
        if (code == QLatin1String("invalid_input")) {
            return failure(400, QStringLiteral("a valid email and password are required (password min 6 characters)"));
        }
        if (code == QLatin1String("invalid_credentials")) {
            return failure(401, code);
        }
        if (code == QLatin1String("email_already_registered")) {
            return failure(400, code);
        }
        // Any reason not listed above ends here, with the code passed along so that the client can
        // still tell what happened.
        return failure(500, QStringLiteral("could not write the account state"), code);
    }
    // Dereferenced below without a check, which relies on the store recognising the token it has
    // just handed out.
    const auto account = m_accounts->accountForToken(token);
    return json(200, {{QStringLiteral("ok"), true},
                      {QStringLiteral("token"), token},
                      {QStringLiteral("user"), m_accounts->user(*account)}});
}

// Refusals come in a fixed order: throttle 429, busy 409, too few credits 402. Only then is a job
// created, so a refused submit leaves none behind. The balance is only compared here; the charge
// follows when the job is completed.
DevCloudServer::Reply DevCloudServer::submit(const QString& kind, const QString& accountId, const QJsonObject& body)
{
    // Taken and cleared before any check, so the fault hits exactly one submit, from whichever
    // account comes first. A submit that is then refused as busy or for lack of credits has used
    // it up too.
    const JobFault fault = m_nextFault;
    const QString failText = m_failText;
    m_nextFault = JobFault::None;
    m_failText.clear();
    if (fault == JobFault::Throttle) {
        return failure(429, QStringLiteral("rate_limit: too many requests, try again later"),
                       QStringLiteral("rate_limit"));
    }
    if (m_jobs.hasActive(accountId)) {
        return failure(409, QStringLiteral("请等待当前任务完成后再提交"), QStringLiteral("user_busy"));
    }
    // Not null, because route() has already turned away kinds that are not in the table.
    const KindInfo* info = kindInfo(kind);
    // A balance equal to the price is enough: 2 credits pay for a txt2img job.
    if (m_accounts->credits(accountId) < info->cost) {
        return failure(402, QStringLiteral("insufficient credits"), QStringLiteral("insufficient_credits"));
    }
    Job& job = m_jobs.create(accountId, kind, info->cost);
    // A job that is to fail or hang still goes through produce() below; only NoMedia skips it. The
    // flags are set on the job and take effect through JobBoard.
    if (fault == JobFault::Fail) {
        job.failWith = failText.isEmpty() ? QStringLiteral("dev_cloud: this job was made to fail") : failText;
    } else if (fault == JobFault::Timeout) {
        job.hang = true;
    }
    // The job gets a note as its whole result and mediaPending is left alone, since no clip is
    // started that could report back.
    if (fault == JobFault::NoMedia) {
        job.result = {{QStringLiteral("note"),
                       failText.isEmpty() ? QStringLiteral("dev_cloud: 模拟模式，未生成媒体") : failText}};
    } else {
        produce(job, body);
    }
    if (kind == QLatin1String("recognize")) {
        // Its answer is final; the client does not poll it.
        m_jobs.finishNow(job);
        // Normally readJob() books the charge, but no read follows for this kind, so it has to
        // happen here.
        chargeIfDone(job);
    }
    // The submit answers 200 even for a job that is going to fail; the failure belongs to the
    // job's record, not to this request.
    return json(200, {{QStringLiteral("ok"), true}, {QStringLiteral("job"), JobBoard::record(job)}});
}

// Text kinds set the result directly and image kinds draw and save before returning. Video kinds
// only start the work and deliver through mediaDone() later, so for them job.result is not filled
// here.
void DevCloudServer::produce(Job& job, const QJsonObject& body)
{
    const QString kind = job.kind;
    // Copied for the clip callbacks, which keep the id instead of the Job reference and let
    // JobBoard find the job again when the clip is done.
    const QString id = job.id;
    // Gives a null image when the URL leads to no local file. Callers still put it in the list, so
    // drawCard() receives one entry per URL.
    auto loadImage = [this](const QString& url) {
        const QString file = m_media->fileForUrl(url);
        return file.isEmpty() ? QImage() : QImage(file);
    };
    // Only the last part of the kind names the file: "ugc/first-frame" gives "first-frame" and
    // "txt2img" stays whole. The result is a path without host, and an error from saving turns
    // into the job's failure text.
    auto setImage = [&](const QImage& image) {
        const QString mediaPath =
            MediaMaker::newMediaPath(QStringLiteral("generated"), kind.section('/', -1), QStringLiteral("png"));
        QString error;
        if (m_media->saveImage(image, mediaPath, &error)) {
            job.result = {{QStringLiteral("image_url"), mediaPath}};
        } else {
            job.failWith = error;
        }
    };
    auto startClip = [&](const QImage& frame, int seconds, int tone) {
        const QString mediaPath =
            MediaMaker::newMediaPath(QStringLiteral("generated"), kind.section('/', -1), QStringLiteral("mp4"));
        // Set before the work starts: if the callback ran before makeClip() returned, setting it
        // afterwards would leave the job waiting for a clip that is already done.
        job.mediaPending = true;
        // Captures copies, because produce() and its locals are gone by the time a clip is
        // finished.
        m_media->makeClip(frame, seconds, tone, mediaPath, [this, id, mediaPath](const QString& error) {
            m_jobs.mediaDone(id, {{QStringLiteral("video_url"), mediaPath}}, error);
        });
    };

    if (kind == QLatin1String("txt2img")) {
        const QString ratio = text(body, "aspect_ratio");
        const QString resolution = text(body, "resolution");
        setImage(MediaMaker::drawCard(MediaMaker::imageSize(ratio, resolution),
                                      QStringLiteral("文生图 · %1 · %2").arg(ratio, resolution), text(body, "prompt"),
                                      {}));
    } else if (kind == QLatin1String("img2img")) {
        QList<QImage> insets;
        QJsonArray urls = body.value(QLatin1String("image_urls")).toArray();
        // A single image_url is accepted in place of the list. With neither field there is still
        // one entry, which reads as an empty URL.
        if (urls.isEmpty()) {
            urls.append(body.value(QLatin1String("image_url")));
        }
        for (const QJsonValue& url : urls) {
            insets.append(loadImage(url.toString()));
        }
        const QString ratio = text(body, "aspect_ratio");
        const QString resolution = text(body, "resolution");
        setImage(MediaMaker::drawCard(MediaMaker::imageSize(ratio, resolution),
                                      QStringLiteral("图生图 · %1 · %2").arg(ratio, resolution), text(body, "prompt"),
                                      insets));
    } else if (kind == QLatin1String("tryon")) {
        // The size is fixed for this kind and not read from the request. The insets are passed
        // with the model first and the garment second.
        setImage(MediaMaker::drawCard(
            MediaMaker::imageSize(QStringLiteral("3:4"), QStringLiteral("1K")),
            QStringLiteral("模特试衣 · %1").arg(text(body, "category")), QStringLiteral("模特穿上所选服装"),
            {loadImage(text(body, "model_image_url")), loadImage(text(body, "garment_image_url"))}));
    } else if (kind == QLatin1String("ugc/fusion")) {
        setImage(MediaMaker::drawCard(
            MediaMaker::imageSize(QStringLiteral("9:16"), QStringLiteral("1K")), QStringLiteral("UGC 融合图"),
            text(body, "fusion_prompt"),
            {loadImage(text(body, "model_image_url")), loadImage(text(body, "product_image_url"))}));
    } else if (kind == QLatin1String("ugc/first-frame")) {
        setImage(MediaMaker::drawCard(MediaMaker::imageSize(QStringLiteral("9:16"), QStringLiteral("1K")),
                                      QStringLiteral("首帧 · %1").arg(text(body, "model")),
                                      text(body, "visual_prompt") + QStringLiteral("\n\n") + text(body, "speech"),
                                      {loadImage(text(body, "fusion_image_url"))}));
    } else if (kind == QLatin1String("recognize")) {
        // The summary gets the bare file name: for "/media/uploads/image/a.png?x=1" the query is
        // dropped and "a.png" remains.
        const QString url = text(body, "image_url");
        job.result = {
            {QStringLiteral("summary"),
             TextMaker::summary(text(body, "prompt"), QFileInfo(QUrl(url).path()).fileName(), loadImage(url))}};
    } else if (kind == QLatin1String("ugc/analyze")) {
        job.result = {{QStringLiteral("analysis"), TextMaker::analysis(loadImage(text(body, "product_image_url")),
                                                                       loadImage(text(body, "model_image_url")),
                                                                       loadImage(text(body, "fusion_image_url")))}};
    } else if (kind == QLatin1String("ugc/scripts")) {
        job.result = {{QStringLiteral("steps"),
                       TextMaker::scriptSteps(text(body, "product_name"), text(body, "product_description"),
                                              text(body, "visual_analysis"), text(body, "script_language"),
                                              body.value(QLatin1String("steps")).toArray(),
                                              body.value(QLatin1String("speech_only")).toBool())}};
    } else if (kind == QLatin1String("img2video") || kind == QLatin1String("img2video/seedance")) {
        QString ratio = text(body, "aspect_ratio");
        // "auto" names no proportions that a size could be worked out from, so it is treated like
        // a missing value and becomes upright 9:16.
        if (ratio.isEmpty() || ratio == QLatin1String("auto")) {
            ratio = QStringLiteral("9:16");
        }
        QJsonArray urls = body.value(QLatin1String("image_urls")).toArray();
        if (urls.isEmpty()) {
            urls.append(body.value(QLatin1String("image_url")));
        }
        QList<QImage> insets;
        for (const QJsonValue& url : urls) {
            insets.append(loadImage(url.toString()));
        }
        const QString title = kind == QLatin1String("img2video")
                                  ? QStringLiteral("图生视频 · %1").arg(text(body, "model"))
                                  : QStringLiteral("参考生视频 · %1").arg(text(body, "tier"));
        // The 1K size is shrunk to a long side of 640 to keep the clip small, and scaledTo() also
        // makes both sides even. Only the img2video kinds read the duration from the request.
        startClip(MediaMaker::drawCard(scaledTo(MediaMaker::imageSize(ratio, QStringLiteral("1K")), 640), title,
                                       text(body, "prompt"), insets),
                  clipSeconds(body.value(QLatin1String("duration"))), 440);
    } else if (kind == QLatin1String("ugc/step")) {
        // The three texts go into one arg() call, which replaces all markers in a single pass, so
        // a "%2" inside a field is not mistaken for a marker. Size and length are fixed at 360x640
        // and 3 seconds.
        startClip(
            MediaMaker::drawCard(QSize(360, 640),
                                 QStringLiteral("分镜 %1/%2 · %3")
                                     .arg(text(body, "step_index"), text(body, "step_total"), text(body, "model")),
                                 text(body, "visual_prompt") + QStringLiteral("\n\n") + text(body, "speech"),
                                 {loadImage(text(body, "first_frame_url"))}),
            3, 392);
    } else if (kind == QLatin1String("ugc/dub")) {
        const QString lang = TextMaker::languageCode(text(body, "lang"));
        const QString source = m_media->fileForUrl(text(body, "video_url"));
        // When video_url leads to no local file, a new card with the speech on it is made instead,
        // so the job still ends with a clip. Otherwise the existing video gets the tone of the
        // language.
        if (source.isEmpty()) {
            startClip(
                MediaMaker::drawCard(QSize(360, 640), QStringLiteral("配音 · %1").arg(lang), text(body, "speech"), {}),
                3, TextMaker::toneFor(lang));
        } else {
            const QString mediaPath =
                MediaMaker::newMediaPath(QStringLiteral("generated"), QStringLiteral("dub"), QStringLiteral("mp4"));
            // As in startClip(), the flag has to be set before the work begins.
            job.mediaPending = true;
            m_media->redub(source, TextMaker::toneFor(lang), mediaPath, [this, id, mediaPath](const QString& error) {
                m_jobs.mediaDone(id, {{QStringLiteral("video_url"), mediaPath}}, error);
            });
        }
    }
}

// Can be called after any step that may complete a job. A job that is running, failed or cancelled
// costs nothing, and the charged flag keeps repeated reads of a finished job from booking it
// again. A completed txt2img job books -2 credits under its label and id.
void DevCloudServer::chargeIfDone(Job& job)
{
    if (job.status != QLatin1String("completed") || job.charged) {
        return;
    }
    job.charged = true;
    m_accounts->book(job.accountId, -job.cost,
                     QStringLiteral("%1 · %2").arg(QString::fromUtf8(kindInfo(job.kind)->label), job.id));
}

DevCloudServer::Reply DevCloudServer::readJob(const QString& id, const QString& accountId)
{
    // The account is part of the lookup, and a job that is not found for it gives a plain 404.
    Job* job = m_jobs.find(id, accountId);
    if (!job) {
        return failure(404, QStringLiteral("job_not_found"));
    }
    // Reading is what moves a job on, which is why pollsToFinish counts reads and not seconds.
    m_jobs.advance(*job);
    // Booked before the answer goes out, so a client that sees "completed" and then asks for its
    // wallet finds the charge already made.
    chargeIfDone(*job);
    return json(200, {{QStringLiteral("ok"), true}, {QStringLiteral("job"), JobBoard::record(*job)}});
}

DevCloudServer::Reply DevCloudServer::upload(const QString& kind, const QString& accountId,
                                             const QHttpServerRequest& request)
{
    Q_UNUSED(accountId);
    QByteArray contentType;
    for (const auto& [key, value] : request.headers()) {
        // The whole value is kept, because the boundary that separates the parts stands in it as a
        // parameter.
        if (key.compare("content-type", Qt::CaseInsensitive) == 0) {
            contentType = value;
        }
    }
    const QByteArray boundary = MultipartForm::boundaryOf(contentType);
    if (boundary.isEmpty()) {
        return failure(400, QStringLiteral("a multipart/form-data body is required"), QStringLiteral("bad_request"));
    }
    const QList<FormPart> parts = MultipartForm::parse(request.body(), boundary);
    // Points into parts, which therefore has to outlive it; parts is const, so looping over it
    // does not copy the elements.
    const FormPart* file = nullptr;
    for (const FormPart& part : parts) {
        if (part.name == QLatin1String("file")) {
            file = &part;
            break;
        }
    }
    if (!file || file->data.isEmpty()) {
        return failure(400, QStringLiteral("a non-empty part named \"file\" is required"),
                       QStringLiteral("bad_request"));
    }
    // Only the extension of the sender's name is kept, and only when it is plain.
    QString extension = QFileInfo(file->fileName).suffix().toLower();
    // "photo.JPG" is stored as jpg and "a.tar.gz" as gz, as suffix() takes only the last part. A
    // name without a suffix, or with one like "p~1", is stored as bin.
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9]{1,8}$"));
    if (!plain.match(extension).hasMatch()) {
        extension = QStringLiteral("bin");
    }
    const QString mediaPath = MediaMaker::newMediaPath(QStringLiteral("uploads"), kind, extension);
    // 6 is the length of "/media": the public path "/media/uploads/..." becomes "/uploads/..."
    // below the media root.
    const QString target = m_media->mediaRoot() + mediaPath.mid(6);
    // The result is not looked at, because a folder that could not be made shows up as a failed
    // open() just below.
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile out(target);
    // A short write, for example on a full disk, counts as a failure. The partial file is removed
    // so that it is not served later.
    if (!out.open(QIODevice::WriteOnly) || out.write(file->data) != file->data.size()) {
        out.remove();
        return failure(500, QStringLiteral("could not store the upload"));
    }
    // Writes out what is still buffered before the URL is given away, so a client that fetches it
    // at once gets the whole file.
    out.close();
    return json(200, {{QStringLiteral("ok"), true},
                      {QStringLiteral("url"), mediaPath},
                      {QStringLiteral("absolute_url"), baseUrl() + mediaPath},
                      {QStringLiteral("size"), static_cast<qint64>(file->data.size())}});
}

// A path is matched together with its method, so a POST to wallet or transactions falls through to
// the 405 near the end, and an unknown path to the 404 after it.
DevCloudServer::Reply DevCloudServer::billing(const QString& what, bool post, const QString& accountId,
                                              const QJsonObject& body)
{
    if (what == QLatin1String("wallet") && !post) {
        return json(200, {{QStringLiteral("ok"), true},
                          {QStringLiteral("credits"), m_accounts->credits(accountId)},
                          {QStringLiteral("recharge_hint"),
                           QStringLiteral("本地开发服务：转账后提交充值申请，申请保持“待审核”。")}});
    }
    if (what == QLatin1String("transactions") && !post) {
        return json(200,
                    {{QStringLiteral("ok"), true}, {QStringLiteral("items"), m_accounts->transactions(accountId)}});
    }
    if (what == QLatin1String("recharge-requests")) {
        if (!post) {
            return json(200,
                        {{QStringLiteral("ok"), true}, {QStringLiteral("items"), m_accounts->recharges(accountId)}});
        }
        // Both amounts have to be JSON numbers; text or a missing field reads as 0. The reference
        // may be sent as either, thanks to text(). The request is only recorded, and no credits
        // are booked here.
        const auto request = m_accounts->addRecharge(
            accountId, body.value(QLatin1String("credits_requested")).toDouble(),
            body.value(QLatin1String("amount_cny")).toDouble(), text(body, "reference_no"), text(body, "note"));
        if (!request) {
            return failure(500, QStringLiteral("could not write the account state"));
        }
        return json(200, {{QStringLiteral("ok"), true}, {QStringLiteral("request"), *request}});
    }
    if (what == QLatin1String("wallet") || what == QLatin1String("transactions")) {
        return failure(405, QStringLiteral("method_not_allowed"));
    }
    return failure(404, QStringLiteral("not_found"));
}

DevCloudServer::Reply DevCloudServer::updateCheck(const QHttpServerRequest& request)
{
    // Decoded in full, so an escaped plus sign arrives as "+". A literal one stays a plus too, as
    // QUrlQuery does not turn it into a blank, and "0.1.3+4" keeps its build part.
    const QString current = request.query().queryItemValue(QStringLiteral("current"), QUrl::FullyDecoded);
    const QString latest = m_options.latestVersion.isEmpty() ? current : m_options.latestVersion;
    // With 0.2.0 configured, a caller at 0.1.3+4 is offered the update and one at 0.2.0 is not. A
    // caller that sends no version counts as all zeros.
    const bool available = !m_options.latestVersion.isEmpty() && compareVersions(latest, current) > 0;
    const QString url =
        m_options.updateUrl.isEmpty() ? QStringLiteral("/download/corvanta-%1").arg(latest) : m_options.updateUrl;
    // Address and notes are emptied unless there is an update, so a client cannot show stale ones.
    // The update is never marked as forced.
    return json(200, {{QStringLiteral("ok"), true},
                      {QStringLiteral("update_available"), available},
                      {QStringLiteral("latest"), latest},
                      {QStringLiteral("current"), current},
                      {QStringLiteral("url"), available ? url : QString()},
                      {QStringLiteral("notes"), available ? m_options.updateNotes : QString()},
                      {QStringLiteral("force"), false}});
}

// Both fields are checked before anything is changed, so a refused request leaves the pending
// fault and the poll count as they were. The fault word is required: to change only the polls,
// send "none", which also clears a waiting fault.
DevCloudServer::Reply DevCloudServer::debugNextJob(const QJsonObject& body)
{
    JobFault fault = JobFault::None;
    if (!parseJobFault(body.value(QLatin1String("fault")).toString(), &fault)) {
        return failure(400, QStringLiteral("\"fault\" must be fail, timeout, throttle, nomedia or none"),
                       QStringLiteral("bad_request"));
    }
    if (body.contains(QLatin1String("polls"))) {
        // Text such as "5" and fractions such as 2.5 convert to 0 and are refused by the check
        // below.
        const int polls = body.value(QLatin1String("polls")).toInt();
        if (polls < 1) {
            return failure(400, QStringLiteral("\"polls\" must be a whole number of at least 1"),
                           QStringLiteral("bad_request"));
        }
        m_jobs.setPollsToFinish(polls);
    }
    setNextFault(fault, body.value(QLatin1String("error")).toString());
    // Echoes the word as it was sent, not in the trimmed, lower-case form that was matched.
    return json(200, {{QStringLiteral("ok"), true}, {QStringLiteral("fault"), body.value(QLatin1String("fault"))}});
}

DevCloudServer::Reply DevCloudServer::media(const QString& path)
{
    // An empty result stands for a path that leads to no servable file, and the client sees it as
    // an ordinary 404.
    const QString file = m_media->fileForMediaPath(path);
    if (file.isEmpty()) {
        return failure(404, QStringLiteral("not_found"));
    }
    Reply reply;
    reply.file = file;
    // The type comes from the file extension alone, without opening the file, so an upload stored
    // as bin goes out as general binary data. The status stays at Reply's default, and
    // handleRequest() opens and streams the file.
    reply.contentType = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension).name().toUtf8();
    return reply;
}

}  // namespace devcloud
