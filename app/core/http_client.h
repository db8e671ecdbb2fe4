#pragma once

#include "core/failures.h"
#include "core/json_util.h"
#include "core/provider_container.h"

#include <QNetworkReply>
#include <QString>
#include <QUrlQuery>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

// What a failed call asked for.
struct HttpRequestInfo {
    QString method;
    QString fullUrl;
    QString baseUrl;
    QString path;
};

// An answer as the caller sees it: JSON answers decoded (integers and floating-point
// numbers kept apart), any other answer as a JSON string holding its text.
struct HttpAnswer {
    int status = 0;
    Json body;
};

// A call that did not end in a 2xx answer. Transport failures carry no answer.
class HttpFailure : public Failure {
public:
    enum class Kind { BadResponse, ConnectionError, ConnectionTimeout, ReceiveTimeout, Unknown };

    // Fixed starts of the text forms; user-facing fallbacks strip the first and the last.
    static const QString kBadResponsePrefix;
    static const QString kUnknownPrefix;

    HttpFailure(Kind kind, HttpRequestInfo request, std::optional<HttpAnswer> answer, QString message);

    // The failure of a finished reply that had a transport error (no HTTP status).
    static HttpFailure fromTransport(HttpRequestInfo request, QNetworkReply::NetworkError error,
                                     const QString& errorString, const QString& host);
    // The failure of a non-2xx answer.
    static HttpFailure fromStatus(HttpRequestInfo request, HttpAnswer answer);

    Kind kind() const { return m_kind; }
    const HttpRequestInfo& request() const { return m_request; }
    const std::optional<HttpAnswer>& answer() const { return m_answer; }
    std::optional<int> status() const;
    QString toString() const override;

private:
    Kind m_kind;
    HttpRequestInfo m_request;
    std::optional<HttpAnswer> m_answer;
};

struct HttpClientOptions {
    // No sign of a live connection within this time fails as a connect time-out.
    int connectTimeoutMs = 20000;
    // Longest silence of the answer once the request went out.
    int receiveTimeoutMs = 120000;
};

// The shared client of the cloud API: base address, time-outs, JSON bodies and answers,
// and one request hook that runs before every request.
class HttpClient {
public:
    using Options = HttpClientOptions;
    using RequestHook = std::function<QCoro::Task<>(QNetworkRequest*)>;

    explicit HttpClient(QString baseUrl, RequestHook hook = {}, Options options = {});
    ~HttpClient();
    Q_DISABLE_COPY(HttpClient)

    const QString& baseUrl() const { return m_baseUrl; }
    const Options& options() const { return m_options; }
    void setOptions(Options options) { m_options = options; }

    QCoro::Task<HttpAnswer> get(QString path, QUrlQuery query = {});
    // A body given is sent as JSON in its key order; none sends an empty body.
    QCoro::Task<HttpAnswer> post(QString path, std::optional<Json> body = std::nullopt);
    // A multipart form with one part "file" streamed from the file at `filePath`.
    QCoro::Task<HttpAnswer> postFile(QString path, QString filePath);

    // The media type of a file name by its extension; "application/octet-stream" when unknown.
    static QString mediaTypeFor(const QString& fileName);
    // The request hook of the cloud API: "Authorization: Bearer <token>" when a token is stored.
    static QCoro::Task<> attachStoredToken(QNetworkRequest* request);
    // Loopback hosts are reached without any proxy.
    static bool isLoopbackHost(const QString& host);
    // Decodes an answer body by its content type.
    static Json decodeBody(const QByteArray& bytes, const QByteArray& contentType);
    // The request record of a failure for `url`.
    static HttpRequestInfo requestInfo(const QString& method, const QUrl& url, const QString& baseUrl,
                                       const QString& path);

private:
    struct Outgoing;
    QCoro::Task<HttpAnswer> send(Outgoing outgoing);
    QUrl urlFor(const QString& path, const QUrlQuery& query) const;

    QString m_baseUrl;
    RequestHook m_hook;
    Options m_options;
    std::unique_ptr<QNetworkAccessManager> m_network;
    // Expires with the client: a request whose hook is still awaited then (the token is
    // read from the secret store) must not go on with it.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

extern const Provider<HttpClient> apiClientProvider;
