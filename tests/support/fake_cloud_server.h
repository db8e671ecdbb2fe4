#pragma once

#include "core/json_util.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace testing {

// One part of a multipart form as the server received it.
struct MultipartPart {
    QString name;
    QString fileName;
    QByteArray contentType;
    QByteArray data;
};

// One request as it reached the server.
struct RecordedRequest {
    QString method;
    QString path;
    QUrlQuery query;
    // Header names in lower case.
    QMap<QByteArray, QByteArray> headers;
    // The body as far as it was kept (see FakeCloudServer::setMaxStoredBody).
    QByteArray body;
    qint64 bodySize = 0;
    bool bodyTruncated = false;
    // The body parsed as JSON, when it was JSON.
    std::optional<Json> json;
    // The parts of a multipart body.
    QList<MultipartPart> parts;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
    const MultipartPart* part(const QString& name) const;
};

// A scripted answer.
struct FakeAnswer {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    // Keeps the connection open and never answers.
    bool never = false;
    // Waits until the test answers it with FakeCloudServer::releaseHeld().
    bool held = false;
    // Closes the connection without an answer.
    bool drop = false;
    // Streams this file as the body.
    QString filePath;

    static FakeAnswer json(const Json& body, int status = 200);
    static FakeAnswer text(const QByteArray& body, int status = 200,
                           const QByteArray& contentType = "text/plain; charset=utf-8");
    static FakeAnswer html(int status, const QByteArray& page = {});
    static FakeAnswer neverAnswers();
    static FakeAnswer heldUntilReleased();
    static FakeAnswer dropsConnection();
    static FakeAnswer file(const QString& path, const QByteArray& contentType = "application/octet-stream");
    FakeAnswer delayed(int ms) const;
};

// A real HTTP/1.1 server on 127.0.0.1 (random port) with scripted answers per method and
// path, recording every request. Unscripted routes answer 404 with {"detail":"Not Found"}.
class FakeCloudServer : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<FakeAnswer(const RecordedRequest&)>;

    explicit FakeCloudServer(QObject* parent = nullptr);
    ~FakeCloudServer() override;

    // "http://127.0.0.1:<port>".
    QString url() const;
    quint16 port() const;

    // Scripts a route; a path ending in "*" matches every path with that start.
    // A later script of the same route replaces the earlier one.
    void on(const QString& method, const QString& path, FakeAnswer answer);
    // One answer per request in order; the last one repeats.
    void onSequence(const QString& method, const QString& path, QList<FakeAnswer> answers);
    void onHandler(const QString& method, const QString& path, Handler handler);
    void clearRoutes();

    const QList<RecordedRequest>& requests() const { return m_requests; }
    QList<RecordedRequest> requestsTo(const QString& method, const QString& path) const;
    int countOf(const QString& method, const QString& path) const;
    const RecordedRequest& last() const { return m_requests.constLast(); }
    void clearRequests() { m_requests.clear(); }
    // Spins the event loop until `count` requests arrived or the time is up.
    bool waitForRequests(int count, int timeoutMs = 5000);
    // Answers written out in full (delayed ones once their delay is over); a check that
    // something does not follow a delayed answer waits on this, not on a sleep.
    int answersSent() const { return m_answersSent; }
    bool waitForAnswers(int count, int timeoutMs = 5000);
    // The same for the answers to one method and path.
    int answersTo(const QString& method, const QString& path) const;
    bool waitForAnswersTo(const QString& method, const QString& path, int count, int timeoutMs = 5000);

    // Requests waiting behind a held answer (FakeAnswer::heldUntilReleased), as a slow
    // network would keep them; the test lets them go with the answer they get.
    int heldRequests() const { return int(m_held.size()); }
    bool waitForHeld(int count, int timeoutMs = 5000);
    void releaseHeld(const FakeAnswer& answer);

    // Bodies longer than this are counted but not kept (for large uploads).
    void setMaxStoredBody(qint64 bytes) { m_maxStoredBody = bytes; }

    // An address on loopback where nothing listens.
    static QString refusedUrl();

Q_SIGNALS:
    void requestReceived(int index);

private:
    struct Connection;
    struct Route;

    void accept();
    void readFrom(QTcpSocket* socket);
    void process(QTcpSocket* socket);
    bool parseHead(Connection& connection, const QByteArray& head);
    void finishRequest(QTcpSocket* socket);
    FakeAnswer answerFor(const RecordedRequest& request);
    void respond(QTcpSocket* socket, FakeAnswer answer);
    void pumpFile(QTcpSocket* socket);
    void doneAnswering(QTcpSocket* socket);
    Route& routeFor(const QString& method, const QString& path);

    QTcpServer* m_server = nullptr;
    QList<RecordedRequest> m_requests;
    std::vector<std::unique_ptr<Route>> m_routes;
    std::map<QTcpSocket*, std::unique_ptr<Connection>> m_connections;
    qint64 m_maxStoredBody = 64 * 1024 * 1024;
    int m_answersSent = 0;
    QHash<QString, int> m_answersByRoute;
    QList<QTcpSocket*> m_held;
};

}  // namespace testing
