/*
 * Serves scripted HTTP answers on a local port and records the requests it gets. Bytes from a
 * socket collect in its Connection, process() cuts them into head and body, finishRequest()
 * records the request and picks an answer from the routes, and respond() writes it at once, after
 * a delay or on release. doneAnswering() counts the answer and lets the next request on that
 * connection through. All of it runs on signals and timers of the event loop, so a test has to
 * keep that loop turning. A Connection goes away when its socket disconnects, so code that runs
 * later looks it up again.
 */
#include "support/fake_cloud_server.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace testing {

// What to answer for one method and path: the handler if there is one, otherwise the answers in
// turn, with `next` counting those already given. A path ending in '*' matches by prefix.
struct FakeCloudServer::Route {
    QString method;
    QString path;
    QList<FakeAnswer> answers;
    int next = 0;
    Handler handler;
};

// The state of one client socket, kept across requests, as several may follow each other on one
// connection.
struct FakeCloudServer::Connection {
    enum class Stage { Head, Body };
    Stage stage = Stage::Head;
    QByteArray buffer;
    RecordedRequest current;
    // The body length the head announced; the request is complete when bodySize reaches it.
    qint64 expected = 0;
    // True from the moment a request is complete until its answer is written. Meanwhile further
    // bytes only collect in the buffer, so answers keep the order of the requests.
    bool answering = false;
    bool closeAfter = false;
    // Set only while a file answer is being sent; pumpFile() takes it as the sign that there is
    // more to do.
    std::unique_ptr<QFile> file;
};

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// The value of `key="..."` (or unquoted) in a header such as Content-Disposition.
QByteArray headerParameter(const QByteArray& header, const QByteArray& key)
{
    for (const QByteArray& rawPiece : header.split(';')) {
        const QByteArray piece = rawPiece.trimmed();
        const qsizetype eq = piece.indexOf('=');
        // Only the name in the header is lowered, so `key` must be given in lower case. For
        // `form-data; name="title"` and the key "name", the first piece has no '=' and is passed
        // over, and the second gives title without its quotes.
        if (eq < 0 || piece.left(eq).trimmed().toLower() != key) {
            continue;
        }
        QByteArray value = piece.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
            value = value.mid(1, value.size() - 2);
        }
        return value;
    }
    return {};
}

// Walks from delimiter to delimiter and collects the parts between them. A body that breaks off in
// the middle of a part gives the parts completed before it.
QList<MultipartPart> parseMultipart(const QByteArray& body, const QByteArray& boundary)
{
    QList<MultipartPart> parts;
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        // Two dashes right after the delimiter mark the end of the whole body.
        if (body.mid(pos, 2) == "--") {
            break;
        }
        pos += 2;  // CRLF after the delimiter
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0) {
            break;
        }
        // The CRLF before a delimiter belongs to the delimiter, not to the data. The search starts
        // right behind the blank line, so a part without data is found too, with a length of 0.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headEnd + 4);
        if (next < 0) {
            break;
        }
        MultipartPart part;
        for (const QByteArray& line : body.mid(pos, headEnd - pos).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const qsizetype colon = trimmed.indexOf(':');
            if (colon < 0) {
                continue;
            }
            const QByteArray name = trimmed.left(colon).trimmed().toLower();
            const QByteArray value = trimmed.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                part.name = QString::fromUtf8(headerParameter(value, "name"));
                part.fileName = QString::fromUtf8(headerParameter(value, "filename"));
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        part.data = body.mid(headEnd + 4, next - headEnd - 4);
        parts.append(part);
        // Steps over the CRLF only, so `pos` is at the next delimiter, as the top of the loop
        // expects.
        pos = next + 2;
    }
    return parts;
}

}  // namespace

// Gives the first part of that name, or null. The pointer leads into this request's own list, so
// it must not outlive the request.
const MultipartPart* RecordedRequest::part(const QString& name) const
{
    for (const MultipartPart& p : parts) {
        if (p.name == name) {
            return &p;
        }
    }
    return nullptr;
}

FakeAnswer FakeAnswer::json(const Json& body, int status)
{
    FakeAnswer answer;
    answer.status = status;
    answer.body = json::dumpCompact(body);
    return answer;
}

FakeAnswer FakeAnswer::text(const QByteArray& body, int status, const QByteArray& contentType)
{
    FakeAnswer answer;
    answer.status = status;
    answer.body = body;
    answer.contentType = contentType;
    return answer;
}

// Without a page of its own it builds a small one from the status: 502 gives the title "502 Bad
// Gateway".
FakeAnswer FakeAnswer::html(int status, const QByteArray& page)
{
    const QByteArray body = page.isEmpty() ? "<!DOCTYPE html>\n<html><head><title>" + QByteArray::number(status) + " " +
                                                 reasonPhrase(status) + "</title></head><body><h1>" +
                                                 reasonPhrase(status) + "</h1></body></html>\n"
                                           : page;
    return text(body, status, "text/html; charset=utf-8");
}

// The request is still recorded, but its connection stays busy, so later requests on that same
// connection are not handled either.
FakeAnswer FakeAnswer::neverAnswers()
{
    FakeAnswer answer;
    answer.never = true;
    return answer;
}

// Marks the request to wait in m_held; what the client gets in the end is the answer passed to
// releaseHeld().
FakeAnswer FakeAnswer::heldUntilReleased()
{
    FakeAnswer answer;
    answer.held = true;
    return answer;
}

FakeAnswer FakeAnswer::dropsConnection()
{
    FakeAnswer answer;
    answer.drop = true;
    return answer;
}

// Stores only the path: the file is opened when the answer is sent, so it may be written after the
// route is set.
FakeAnswer FakeAnswer::file(const QString& path, const QByteArray& contentType)
{
    FakeAnswer answer;
    answer.filePath = path;
    answer.contentType = contentType;
    return answer;
}

// Works on a copy, leaving the original without a delay. Answers that are held or never come
// ignore the delay, as those cases are checked first.
FakeAnswer FakeAnswer::delayed(int ms) const
{
    FakeAnswer answer = *this;
    answer.delayMs = ms;
    return answer;
}

FakeCloudServer::FakeCloudServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    // Port 0 takes a free port, so servers of tests running side by side do not collide.
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        qFatal("fake cloud server: cannot listen: %s", qPrintable(m_server->errorString()));
    }
    connect(m_server, &QTcpServer::newConnection, this, &FakeCloudServer::accept);
}

FakeCloudServer::~FakeCloudServer()
{
    for (auto& [socket, connection] : m_connections) {
        // abort() can emit disconnected, whose handler erases from m_connections; cutting the
        // signals first keeps the map unchanged during this loop.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

QString FakeCloudServer::url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

quint16 FakeCloudServer::port() const { return m_server->serverPort(); }

FakeCloudServer::Route& FakeCloudServer::routeFor(const QString& method, const QString& path)
{
    // Setting a route again replaces it in place: earlier answers and handler are dropped and the
    // sequence starts over from its first answer.
    for (auto& route : m_routes) {
        if (route->method == method && route->path == path) {
            *route = Route{method, path, {}, 0, {}};
            return *route;
        }
    }
    m_routes.push_back(std::make_unique<Route>(Route{method, path, {}, 0, {}}));
    return *m_routes.back();
}

void FakeCloudServer::on(const QString& method, const QString& path, FakeAnswer answer)
{
    routeFor(method, path).answers = {std::move(answer)};
}

void FakeCloudServer::onSequence(const QString& method, const QString& path, QList<FakeAnswer> answers)
{
    routeFor(method, path).answers = std::move(answers);
}

void FakeCloudServer::onHandler(const QString& method, const QString& path, Handler handler)
{
    routeFor(method, path).handler = std::move(handler);
}

void FakeCloudServer::clearRoutes() { m_routes.clear(); }

bool FakeCloudServer::waitForHeld(int count, int timeoutMs)
{
    return QTest::qWaitFor([this, count] { return heldRequests() >= count; }, timeoutMs);
}

void FakeCloudServer::releaseHeld(const FakeAnswer& answer)
{
    // The list is emptied before answering, because a dropped connection removes its socket from
    // m_held, which would change the list under the loop.
    const QList<QTcpSocket*> waiting = std::exchange(m_held, {});
    for (QTcpSocket* socket : waiting) {
        // A client that gave up meanwhile is gone with its connection.
        if (m_connections.count(socket)) {
            respond(socket, answer);
        }
    }
}

QList<RecordedRequest> FakeCloudServer::requestsTo(const QString& method, const QString& path) const
{
    QList<RecordedRequest> result;
    for (const RecordedRequest& request : m_requests) {
        if (request.method == method && request.path == path) {
            result.append(request);
        }
    }
    return result;
}

int FakeCloudServer::countOf(const QString& method, const QString& path) const
{
    return int(requestsTo(method, path).size());
}

bool FakeCloudServer::waitForRequests(int count, int timeoutMs)
{
    // Compares with the whole list of requests, not with those that came since the call, so
    // requests already in the list count towards `count`.
    return QTest::qWaitFor([&] { return m_requests.size() >= count; }, timeoutMs);
}

bool FakeCloudServer::waitForAnswers(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_answersSent >= count; }, timeoutMs);
}

int FakeCloudServer::answersTo(const QString& method, const QString& path) const
{
    // Same key as in doneAnswering(): the method and the path the client asked for, without the
    // query. Answers from a '*' route are therefore found under the real path, not under the
    // route's.
    return m_answersByRoute.value(method + QLatin1Char(' ') + path);
}

bool FakeCloudServer::waitForAnswersTo(const QString& method, const QString& path, int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return answersTo(method, path) >= count; }, timeoutMs);
}

QString FakeCloudServer::refusedUrl()
{
    // Listening for a moment yields a port that was free; once it is closed again, a connection
    // there is refused as long as nothing else takes the port.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

void FakeCloudServer::accept()
{
    // One signal may stand for several waiting connections, so all of them are taken.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_connections.emplace(socket, std::make_unique<Connection>());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pumpFile(socket); });
        // Erasing destroys the Connection, so a reference to it must not be used after a call that
        // can close the socket. The socket itself is deleted later, because this runs inside its
        // own signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_held.removeAll(socket);
            m_connections.erase(socket);
            socket->deleteLater();
        });
        // Bytes that came before readyRead was connected would raise no signal here, so they are
        // read now.
        if (socket->bytesAvailable() > 0) {
            readFrom(socket);
        }
    }
}

void FakeCloudServer::readFrom(QTcpSocket* socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end()) {
        return;
    }
    it->second->buffer.append(socket->readAll());
    process(socket);
}

bool FakeCloudServer::parseHead(Connection& c, const QByteArray& head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 2) {
        return false;
    }
    c.current = RecordedRequest{};
    c.current.method = QString::fromLatin1(requestLine[0]);
    // The request line carries only path and query; a host in front makes it a full URL that QUrl
    // can split. "/a/b?x=1" gives the path /a/b and the query x=1.
    const QUrl target(QStringLiteral("http://127.0.0.1") + QString::fromUtf8(requestLine[1]));
    c.current.path = target.path();
    c.current.query = QUrlQuery(target);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            // Names are stored in lower case, the form in which they are looked up here, since
            // HTTP header names do not depend on case.
            c.current.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
    }
    // Text that is no number converts to 0, and the request then ends with its head.
    c.expected = c.current.header("content-length").toLongLong();
    c.closeAfter = c.current.header("connection").toLower() == "close";
    return true;
}

// Takes as many requests out of the buffer as it can and stops when bytes are missing or an answer
// is due. It may be called at any point of a request, as stage and counts are kept in the
// Connection.
void FakeCloudServer::process(QTcpSocket* socket)
{
    Connection& c = *m_connections.at(socket);
    while (!c.answering) {
        if (c.stage == Connection::Stage::Head) {
            const qsizetype end = c.buffer.indexOf("\r\n\r\n");
            // The head is still incomplete; the bytes stay in the buffer until more arrive.
            if (end < 0) {
                return;
            }
            const bool ok = parseHead(c, c.buffer.left(end));
            c.buffer.remove(0, end + 4);
            if (!ok) {
                socket->abort();
                return;
            }
            c.stage = Connection::Stage::Body;
        }
        const qint64 missing = c.expected - c.current.bodySize;
        // No more than the announced length is taken, as what follows it is already the start of
        // the next request.
        const qint64 take = std::min<qint64>(missing, c.buffer.size());
        if (take > 0) {
            // Stores at most m_maxStoredBody bytes but counts all of them. With a limit of 10 and
            // a body of 25 arriving as 8 and 17, it stores 8, then 2, marks the body truncated and
            // still ends with a bodySize of 25.
            const qint64 room = std::max<qint64>(0, m_maxStoredBody - c.current.body.size());
            if (room < take) {
                c.current.bodyTruncated = true;
            }
            c.current.body.append(c.buffer.constData(), qsizetype(std::min(room, take)));
            c.current.bodySize += take;
            c.buffer.remove(0, qsizetype(take));
        }
        if (c.current.bodySize < c.expected) {
            return;
        }
        // Set back before the answer goes out, since finishRequest() may destroy the connection
        // and `c` with it.
        c.stage = Connection::Stage::Head;
        finishRequest(socket);
        // Must come before the loop condition, which reads `c` again.
        if (!m_connections.count(socket)) {
            return;  // the answer closed the connection
        }
    }
}

void FakeCloudServer::finishRequest(QTcpSocket* socket)
{
    Connection& c = *m_connections.at(socket);
    RecordedRequest& request = c.current;
    const QByteArray contentType = request.header("content-type");
    // A truncated body is only a fragment, so it is left unparsed; the stored bytes and the flag
    // still tell the test what came.
    if (!request.bodyTruncated) {
        if (contentType.toLower().startsWith("application/json") && !request.body.isEmpty()) {
            request.json = json::parse(request.body);
        } else if (contentType.toLower().startsWith("multipart/")) {
            request.parts = parseMultipart(request.body, headerParameter(contentType, "boundary"));
        }
    }
    m_requests.append(request);
    // Has to be set before the answer is sent, because doneAnswering() clears it, possibly within
    // this very call.
    c.answering = true;
    // The answer is picked before the signal, so a slot that changes the routes affects later
    // requests, not this one.
    FakeAnswer answer = answerFor(m_requests.constLast());
    Q_EMIT requestReceived(int(m_requests.size() - 1));
    if (answer.never) {
        return;
    }
    if (answer.held) {
        m_held.append(socket);
        return;
    }
    if (answer.delayMs > 0) {
        // With the socket as context the timer ends when the socket is deleted. That happens a
        // little after the disconnect, so the connection is still checked for.
        QTimer::singleShot(answer.delayMs, socket, [this, socket, answer] {
            if (m_connections.count(socket)) {
                respond(socket, answer);
            }
        });
        return;
    }
    respond(socket, std::move(answer));
}

FakeAnswer FakeCloudServer::answerFor(const RecordedRequest& request)
{
    Route* best = nullptr;
    for (auto& route : m_routes) {
        if (route->method != request.method) {
            continue;
        }
        if (route->path == request.path) {
            best = route.get();
            break;
        }
        if (route->path.endsWith(QLatin1Char('*')) && request.path.startsWith(route->path.chopped(1)) &&
            (!best || best->path.size() < route->path.size())) {
            best = route.get();
        }
    }
    // A request without a route gets a 404, so a call the test did not expect shows up as an error
    // and not as a time-out.
    if (!best) {
        return FakeAnswer::json(Json{{"detail", "Not Found"}}, 404);
    }
    if (best->handler) {
        return best->handler(request);
    }
    if (best->answers.isEmpty()) {
        return FakeAnswer::json(Json::object());
    }
    // The last answer repeats once the list is used up: with two answers, the requests get the
    // first, the second, the second and so on.
    const FakeAnswer answer = best->answers.at(std::min<qsizetype>(best->next, best->answers.size() - 1));
    ++best->next;
    return answer;
}

// Needs a live connection, which callers that run later check first. The head goes out in one
// write, followed by the body or by the first chunks of the file.
void FakeCloudServer::respond(QTcpSocket* socket, FakeAnswer answer)
{
    Connection& c = *m_connections.at(socket);
    // Closes without sending a byte, and the request does not count as answered.
    if (answer.drop) {
        socket->abort();
        return;
    }
    qint64 length = answer.body.size();
    if (!answer.filePath.isEmpty()) {
        c.file = std::make_unique<QFile>(answer.filePath);
        if (!c.file->open(QIODevice::ReadOnly)) {
            qFatal("fake cloud server: cannot read %s", qPrintable(answer.filePath));
        }
        // The announced length is the size at this moment, so the file must not change until it
        // has been sent.
        length = c.file->size();
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " " + reasonPhrase(answer.status) + "\r\n";
    if (!answer.contentType.isEmpty()) {
        head += "Content-Type: " + answer.contentType + "\r\n";
    }
    head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    for (const auto& [name, value] : answer.headers) {
        head += name + ": " + value + "\r\n";
    }
    head += c.closeAfter ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    socket->write(head);
    if (c.file) {
        pumpFile(socket);
        return;
    }
    socket->write(answer.body);
    doneAnswering(socket);
}

void FakeCloudServer::pumpFile(QTcpSocket* socket)
{
    auto it = m_connections.find(socket);
    // bytesWritten also fires for heads and plain bodies, where there is no file to go on with.
    if (it == m_connections.end() || !it->second->file) {
        return;
    }
    Connection& c = *it->second;
    constexpr qint64 kChunk = 256 * 1024;
    // Tops up while less than 256 KiB waits in the socket, so under 512 KiB is queued at a time
    // and a large file never sits in memory as a whole. bytesWritten calls this again as the queue
    // drains.
    while (socket->bytesToWrite() < kChunk && !c.file->atEnd()) {
        socket->write(c.file->read(kChunk));
    }
    if (c.file->atEnd()) {
        // Cleared first, so that the bytesWritten signals still to come do not count the answer
        // twice. An empty file gets here at once.
        c.file.reset();
        doneAnswering(socket);
    }
}

// Runs when the whole answer has been handed to the socket, so the counters say that it was
// written, not that the client has read it.
void FakeCloudServer::doneAnswering(QTcpSocket* socket)
{
    Connection& c = *m_connections.at(socket);
    c.answering = false;
    ++m_answersSent;
    ++m_answersByRoute[c.current.method + QLatin1Char(' ') + c.current.path];
    if (c.closeAfter) {
        // Sends what is still queued before it closes. The connection may be erased within this
        // call, so nothing may use `c` after it.
        socket->disconnectFromHost();
        return;
    }
    // A request that arrived meanwhile on the same connection.
    if (!c.buffer.isEmpty()) {
        // After a held or delayed answer no loop of process() is running to pick up the buffer, so
        // it is started again, in a turn of its own. The connection may close before that turn
        // comes.
        QTimer::singleShot(0, socket, [this, socket] {
            if (m_connections.count(socket)) {
                process(socket);
            }
        });
    }
}

}  // namespace testing
