/*
 * Sends requests through Qt's network access manager and turns each outcome into a decoded answer
 * or a thrown failure. The public calls pack their arguments into an Outgoing and pass it to send,
 * which builds the URL, opens a file to upload, awaits the request hook, chooses the proxy, starts
 * the reply and waits for it under two timers. The order of the checks after the wait decides
 * which failure the caller sees: a time-out set by the timers, then a missing status, then a
 * status outside 2xx, then a 2xx answer that broke off. Headers are complete once the hook
 * returns, since the reply is started right after it.
 */
#include "core/http_client.h"

#include "core/app_config.h"
#include "core/local_prefs.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QTimer>

#include <QCoroSignal>

namespace {

// The coroutine can resume while the reply is still emitting its finished signal, so deletion is
// left to the event loop instead of destroying the sender at once.
struct DeleteLater {
    void operator()(QObject* object) const
    {
        if (object) {
            object->deleteLater();
        }
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, DeleteLater>;

// Unknown leaves the switch and shares the last return, so there is a prefix for any value.
// Without a default label the compiler can warn when a new kind is not handled.
QString kindPrefix(HttpFailure::Kind kind)
{
    switch (kind) {
    case HttpFailure::Kind::BadResponse: return HttpFailure::kBadResponsePrefix;
    case HttpFailure::Kind::ConnectionError: return QStringLiteral("HttpFailure [connection error]: ");
    case HttpFailure::Kind::ConnectionTimeout: return QStringLiteral("HttpFailure [connection timeout]: ");
    case HttpFailure::Kind::ReceiveTimeout: return QStringLiteral("HttpFailure [receive timeout]: ");
    case HttpFailure::Kind::Unknown: break;
    }
    return HttpFailure::kUnknownPrefix;
}

}  // namespace

bool HttpClient::isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

namespace {

// A quoted value of a multipart header: quotes and line breaks would end the header.
QByteArray quotedHeaderValue(const QString& value)
{
    QByteArray bytes = value.toUtf8();
    // Works on the UTF-8 bytes, so other characters of a file name pass unchanged: a"b.txt becomes
    // "a%22b.txt" with the outer quotes added.
    bytes.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + bytes + '"';
}

}  // namespace

const QString HttpFailure::kBadResponsePrefix = QStringLiteral("HttpFailure [bad response]: ");
const QString HttpFailure::kUnknownPrefix = QStringLiteral("HttpFailure [unknown]: ");

HttpFailure::HttpFailure(Kind kind, HttpRequestInfo request, std::optional<HttpAnswer> answer, QString message)
    : Failure(std::move(message)), m_kind(kind), m_request(std::move(request)), m_answer(std::move(answer))
{
}

// Groups Qt's error codes into the few kinds callers tell apart. `host` is used only in the text
// of a failed lookup, and `errorString` only where no fixed text is given.
HttpFailure HttpFailure::fromTransport(HttpRequestInfo request, QNetworkReply::NetworkError error,
                                       const QString& errorString, const QString& host)
{
    using E = QNetworkReply::NetworkError;
    switch (error) {
    case E::ConnectionRefusedError:
        return HttpFailure(Kind::ConnectionError, std::move(request), std::nullopt,
                           QStringLiteral("Connection refused"));
    case E::HostNotFoundError:
        return HttpFailure(Kind::ConnectionError, std::move(request), std::nullopt,
                           QStringLiteral("Failed host lookup: '%1' (connection error)").arg(host));
    // Qt's own time-out. The timers in send do not end up here, because send reports them before
    // it asks for this mapping.
    case E::TimeoutError:
        return HttpFailure(Kind::ConnectionTimeout, std::move(request), std::nullopt,
                           QStringLiteral("Connection timed out"));
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::UnknownNetworkError:
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::ProxyTimeoutError:
        return HttpFailure(Kind::ConnectionError, std::move(request), std::nullopt,
                           QStringLiteral("connection error: ") + errorString);
    default: break;
    }
    // Errors not listed above, such as a remote close or a failed TLS handshake, keep Qt's text;
    // the fixed text makes sure the message is not empty.
    return HttpFailure(Kind::Unknown, std::move(request), std::nullopt,
                       errorString.isEmpty() ? QStringLiteral("request failed") : errorString);
}

HttpFailure HttpFailure::fromStatus(HttpRequestInfo request, HttpAnswer answer)
{
    // The text is built before `answer` is moved into the failure. A 404 gives "The request
    // returned an invalid status code of 404."
    const QString message = QStringLiteral("The request returned an invalid status code of %1.").arg(answer.status);
    return HttpFailure(Kind::BadResponse, std::move(request), std::move(answer), message);
}

std::optional<int> HttpFailure::status() const
{
    if (!m_answer) {
        return std::nullopt;
    }
    return m_answer->status;
}

QString HttpFailure::toString() const { return kindPrefix(m_kind) + m_message; }

// One request before it is sent. A non-empty `filePath` turns it into a multipart upload, and
// `body` is then not looked at.
struct HttpClient::Outgoing {
    QString method;
    QString path;
    QUrlQuery query;
    std::optional<QByteArray> body;
    QString filePath;
};

HttpClient::HttpClient(QString baseUrl, RequestHook hook, Options options)
    : m_baseUrl(std::move(baseUrl)), m_hook(std::move(hook)), m_options(options),
      m_network(std::make_unique<QNetworkAccessManager>())
{
    // The ReplyPtr in send owns each reply; automatic deletion by the manager would add a second
    // owner.
    m_network->setAutoDeleteReplies(false);
}

HttpClient::~HttpClient() = default;

QCoro::Task<HttpAnswer> HttpClient::get(QString path, QUrlQuery query)
{
    // Named first: GCC 12 destroys temporaries inside a co_await expression twice.
    Outgoing out{QStringLiteral("GET"), std::move(path), std::move(query), std::nullopt, {}};
    co_return co_await send(std::move(out));
}

QCoro::Task<HttpAnswer> HttpClient::post(QString path, std::optional<Json> body)
{
    std::optional<QByteArray> bytes;
    // No body and a JSON null differ: the first sends zero bytes, the second sends the text null.
    if (body) {
        bytes = json::dumpCompact(*body);
    }
    Outgoing out{QStringLiteral("POST"), std::move(path), {}, std::move(bytes), {}};
    co_return co_await send(std::move(out));
}

QCoro::Task<HttpAnswer> HttpClient::postFile(QString path, QString filePath)
{
    Outgoing out{QStringLiteral("POST"), std::move(path), {}, std::nullopt, std::move(filePath)};
    co_return co_await send(std::move(out));
}

QString HttpClient::mediaTypeFor(const QString& fileName)
{
    static const QMimeDatabase database;
    const QString name = QFileInfo(fileName).fileName();
    // Returns before the lookup because the database also knows whole names without an extension,
    // such as makefile. "photo.png" goes on and gives image/png from its name alone; the file is
    // not opened.
    if (QFileInfo(name).suffix().isEmpty()) {
        return QStringLiteral("application/octet-stream");
    }
    const QMimeType type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    return type.isValid() && !type.isDefault() ? type.name() : QStringLiteral("application/octet-stream");
}

// `request` is used after the wait for the token, so it must outlive this task; send keeps it in
// its own coroutine frame while it awaits the hook.
QCoro::Task<> HttpClient::attachStoredToken(QNetworkRequest* request)
{
    // Read afresh for every request: a sign-in or sign-out takes effect at once.
    const std::optional<QString> token = co_await LocalPrefs::getToken();
    if (token && !token->isEmpty()) {
        request->setRawHeader("Authorization", "Bearer " + token->toUtf8());
    }
}

Json HttpClient::decodeBody(const QByteArray& bytes, const QByteArray& contentType)
{
    // Parameters are cut off first, so "application/json; charset=utf-8" counts as JSON, and so
    // does "application/problem+json" by its ending. A missing header gives an empty type and the
    // body is kept as text.
    const QByteArray mime = contentType.split(';').value(0).trimmed().toLower();
    const bool isJson = mime == "application/json" || mime == "text/json" || mime.endsWith("+json");
    if (isJson) {
        // An empty JSON answer becomes null here; it would fail to parse and reach the caller as
        // an empty string otherwise.
        if (bytes.trimmed().isEmpty()) {
            return nullptr;
        }
        if (std::optional<Json> value = json::parse(bytes)) {
            return std::move(*value);
        }
    }
    // Everything else (and JSON that does not parse) reaches the caller as its text.
    return json::toStd(QString::fromUtf8(bytes));
}

HttpRequestInfo HttpClient::requestInfo(const QString& method, const QUrl& url, const QString& baseUrl,
                                        const QString& path)
{
    return HttpRequestInfo{method, url.toString(), baseUrl, path};
}

QUrl HttpClient::urlFor(const QString& path, const QUrlQuery& query) const
{
    // A full address is used as it is. Anything else is appended to the base as plain text with no
    // slash added, so one of the two has to bring it.
    const bool absolute = path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"));
    QUrl url(absolute ? path : m_baseUrl + path);
    // A given query replaces one already written in the path; an empty one leaves that in place.
    if (!query.isEmpty()) {
        url.setQuery(query);
    }
    return url;
}

QCoro::Task<HttpAnswer> HttpClient::send(Outgoing out)
{
    const QUrl url = urlFor(out.path, out.query);
    const HttpRequestInfo info = requestInfo(out.method, url, m_baseUrl, out.path);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));

    std::unique_ptr<QHttpMultiPart> multipart;
    if (!out.filePath.isEmpty()) {
        auto file = std::make_unique<QFile>(out.filePath);
        // A file that cannot be opened ends the call before any network traffic, as a plain
        // Failure and not an HttpFailure.
        if (!file->open(QIODevice::ReadOnly)) {
            throw Failure(QStringLiteral("无法读取文件: ") + out.filePath);
        }
        multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
        QHttpPart part;
        const QString fileName = QFileInfo(out.filePath).fileName();
        part.setRawHeader("Content-Disposition", "form-data; name=\"file\"; filename=" + quotedHeaderValue(fileName));
        part.setRawHeader("Content-Type", mediaTypeFor(fileName).toUtf8());
        part.setBodyDevice(file.get());
        // The part does not own its device, yet the file must stay open until the upload ends. The
        // form therefore owns the file here, and the reply owns the form once it is posted.
        file.release()->setParent(multipart.get());
        multipart->append(part);
        // The form's own type with its boundary replaces the JSON default.
        request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    }

    if (m_hook) {
        // The weak pointer lives in this coroutine, so it can be tested after the wait without
        // touching a client that may be gone. The members used further down are reached only when
        // it has not expired.
        const std::weak_ptr<const bool> alive = m_alive;
        co_await m_hook(&request);
        if (alive.expired()) {
            throw Failure(QStringLiteral("请求已取消"));
        }
    }

    // The proxy belongs to the shared manager, not to the request. Nothing is awaited between
    // setting it and starting the reply, so another request of this client cannot change it in
    // between.
    m_network->setProxy(isLoopbackHost(url.host()) ? QNetworkProxy(QNetworkProxy::NoProxy)
                                                   : QNetworkProxy(QNetworkProxy::DefaultProxy));
    ReplyPtr reply;
    if (multipart) {
        reply.reset(m_network->post(request, multipart.get()));
        multipart.release()->setParent(reply.get());
    } else if (out.method == QLatin1String("GET")) {
        reply.reset(m_network->get(request));
    } else {
        reply.reset(m_network->sendCustomRequest(request, out.method.toLatin1(), out.body.value_or(QByteArray())));
    }

    // Qt has no connect time-out: a timer runs from the moment the socket starts connecting
    // until the first sign of a live connection, so time spent queued behind Qt's few
    // connections per host does not count. The receive time-out then runs while the answer
    // stays silent.
    enum class Stop { None, Connect, Receive };
    // Records which timer called abort, since the reply itself then only reports a cancelled
    // operation.
    Stop stop = Stop::None;
    bool connected = false;
    // Context of the connections below, whose lambdas refer to locals of this frame. The reply
    // outlives the frame through deleteLater, and destroying the guard cuts those connections
    // first.
    QObject guard;
    QTimer connectTimer;
    QTimer receiveTimer;
    connectTimer.setSingleShot(true);
    receiveTimer.setSingleShot(true);
    QNetworkReply* raw = reply.get();
    // Copied so that a setOptions call during the wait cannot make the running limit and the
    // failure text disagree.
    const int receiveMs = m_options.receiveTimeoutMs;
    // Each sign of life starts the receive time over, so it limits one silence and not the whole
    // transfer: with 120000 ms, a chunk every 100 seconds never times out.
    auto alive = [&] {
        if (!connected) {
            connected = true;
            connectTimer.stop();
        }
        receiveTimer.start(receiveMs);
    };
    QObject::connect(&connectTimer, &QTimer::timeout, &guard, [&] {
        stop = Stop::Connect;
        raw->abort();
    });
    QObject::connect(&receiveTimer, &QTimer::timeout, &guard, [&] {
        stop = Stop::Receive;
        raw->abort();
    });
    // A request on a connection that is already open may never emit this, and then the connect
    // timer stays off.
    QObject::connect(raw, &QNetworkReply::socketStartedConnecting, &guard, [&] {
        if (!connected) {
            connectTimer.start(m_options.connectTimeoutMs);
        }
    });
    QObject::connect(raw, &QNetworkReply::requestSent, &guard, alive);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &guard, alive);
    QObject::connect(raw, &QNetworkReply::readyRead, &guard, alive);
    QObject::connect(raw, &QNetworkReply::uploadProgress, &guard, [&](qint64 sent, qint64) {
        // A report of zero bytes sent proves no connection. Later reports keep a long upload from
        // counting as silence.
        if (sent > 0) {
            alive();
        }
    });

    // A reply that has already finished does not emit the signal again, so awaiting it would never
    // end.
    if (!raw->isFinished()) {
        co_await qCoro(raw, &QNetworkReply::finished);
    }
    connectTimer.stop();
    receiveTimer.stop();

    // The timers are checked before the status because an answer may fall silent after its
    // headers: a 200 that then stalls is a receive time-out, not a success.
    if (stop == Stop::Connect) {
        throw HttpFailure(HttpFailure::Kind::ConnectionTimeout, info, std::nullopt,
                          QStringLiteral("Connection timed out after %1 ms").arg(m_options.connectTimeoutMs));
    }
    if (stop == Stop::Receive) {
        throw HttpFailure(HttpFailure::Kind::ReceiveTimeout, info, std::nullopt,
                          QStringLiteral("No answer received within %1 ms").arg(receiveMs));
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        throw HttpFailure::fromTransport(info, raw->error(), raw->errorString(), url.host());
    }
    // The body is decoded before the status is judged, so a rejected call still carries the
    // server's explanation in its failure.
    HttpAnswer answer{status.toInt(), decodeBody(raw->readAll(), raw->rawHeader("Content-Type"))};
    // This comes before the error check because Qt also sets an error for statuses such as 404,
    // which would otherwise be reported as a transport failure without its answer.
    if (answer.status < 200 || answer.status > 299) {
        throw HttpFailure::fromStatus(info, std::move(answer));
    }
    if (raw->error() != QNetworkReply::NoError) {
        // A 2xx answer cut off on the way.
        throw HttpFailure::fromTransport(info, raw->error(), raw->errorString(), url.host());
    }
    co_return answer;
}

const Provider<HttpClient> apiClientProvider{"apiClientProvider", [](ProviderContainer&) {
                                                 return std::make_shared<HttpClient>(AppConfig::apiBase(),
                                                                                     &HttpClient::attachStoredToken);
                                             }};
