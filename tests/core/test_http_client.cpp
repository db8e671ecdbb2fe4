/*
 * Runs the HTTP clients against a fake server on this machine and checks both what they send and
 * what they make of each answer or failure. A test registers an answer for a method and path,
 * awaits the request, then looks at the returned HttpAnswer, at the caught HttpFailure, or at the
 * request the server recorded. Each test gets its own data root, server and client from init(),
 * and starts with no stored token. Some tests build a further client, or raw sockets, to reach
 * states the shared one cannot show. Time limits are given as a pair, connect first and receive
 * second, in milliseconds.
 */
#include "core/http_client.h"
#include "core/local_prefs.h"
#include "core/plain_http_client.h"
#include "support/coro_test.h"
#include "support/fake_cloud_server.h"
#include "support/temp_data_root.h"

#include <QDir>
#include <QFile>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <QCoroSignal>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using testing::FakeAnswer;
using testing::FakeCloudServer;

namespace {

// Runs the task and hands back the HttpFailure it ends with. A task that succeeds makes this throw
// instead, and any other exception type passes through, so both end the test as failed.
template <typename T> HttpFailure expectHttpFailure(QCoro::Task<T>&& task)
{
    try {
        testing::await(std::move(task));
    } catch (const HttpFailure& failure) {
        return failure;
    }
    throw std::runtime_error("expected an HttpFailure");
}

// Gives empty bytes when the file cannot be opened, so a missing file looks the same as an empty
// one; compare with non-empty data, or check existence separately.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

}  // namespace

class TestHttpClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The server comes before the client, because the client takes its base URL from it. The
        // hook attachStoredToken is called for the requests of m_client and adds the stored token.
        m_home = std::make_unique<testing::TempDataRoot>();
        m_server = std::make_unique<FakeCloudServer>();
        m_client = std::make_unique<HttpClient>(m_server->url(), &HttpClient::attachStoredToken);
        // Tests such as noAuthorizationWithoutToken rely on starting signed out.
        testing::await(LocalPrefs::clearAuth());
    }
    void cleanup()
    {
        // Torn down in the reverse order of init(), so the client is gone before the server it
        // talks to.
        m_client.reset();
        m_server.reset();
        m_home.reset();
    }

    void jsonBodyKeepsKeyOrderAndAnswerKeepsNumberKinds()
    {
        // "b" comes before "a" in the answer, so an object that sorts its keys would fail the
        // check on begin(). 3 and 3.0 must come back as integer and float.
        m_server->on("POST", "/api/v1/echo",
                     FakeAnswer::text(R"({"b":3,"a":3.0,"c":[1,"x"]})", 200, "application/json; charset=utf-8"));
        Json body = Json::object();
        body["zeta"] = "中文";
        body["alpha"] = 1;
        const HttpAnswer answer = testing::await(m_client->post("/api/v1/echo", body));
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.body["b"].is_number_integer());
        QVERIFY(answer.body["a"].is_number_float());
        QCOMPARE(answer.body.begin().key(), std::string("b"));
        const auto& request = m_server->last();
        // Compared byte by byte: zeta stays ahead of alpha, there are no spaces, and the Chinese
        // text is plain UTF-8.
        QCOMPARE(request.body, QByteArray(R"({"zeta":"中文","alpha":1})"));
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    }

    void textAnswerArrivesAsJsonString()
    {
        m_server->on("GET", "/api/v1/plain", FakeAnswer::text("hello 你好"));
        const HttpAnswer answer = testing::await(m_client->get("/api/v1/plain"));
        // A body that is not JSON is wrapped as a JSON string, so callers can treat every answer
        // body as a Json value.
        QVERIFY(answer.body.is_string());
        QCOMPARE(json::textForm(answer.body), QStringLiteral("hello 你好"));
    }

    void brokenJsonArrivesAsText()
    {
        // The content type promises JSON but the body is cut off. With status 200 this is no
        // failure: the raw text is handed over as a string.
        m_server->on("GET", "/api/v1/broken", FakeAnswer::text("{\"a\": ", 200, "application/json"));
        const HttpAnswer answer = testing::await(m_client->get("/api/v1/broken"));
        QCOMPARE(json::textForm(answer.body), QStringLiteral("{\"a\": "));
    }

    void queryIsSent()
    {
        m_server->on("GET", "/api/v1/site/app/update", FakeAnswer::json(Json::object()));
        QUrlQuery query;
        query.addQueryItem("platform", "linux");
        query.addQueryItem("current", "0.1.3");
        testing::await(m_client->get("/api/v1/site/app/update", query));
        QCOMPARE(m_server->last().query.queryItemValue("platform"), QStringLiteral("linux"));
        QCOMPARE(m_server->last().query.queryItemValue("current"), QStringLiteral("0.1.3"));
    }

    void notFoundCarriesStatusBodyAndRequest()
    {
        // No answer is registered for this path, so the server replies 404 with a "detail" text.
        // The failure must carry that body as well as the address parts: fullUrl is baseUrl
        // followed by path.
        const HttpFailure failure = expectHttpFailure(m_client->get("/api/v1/missing"));
        QCOMPARE(failure.status(), std::optional<int>(404));
        QVERIFY(failure.answer().has_value());
        QCOMPARE(json::textForm(failure.answer()->body["detail"]), QStringLiteral("Not Found"));
        QCOMPARE(failure.request().fullUrl, m_server->url() + "/api/v1/missing");
        QCOMPARE(failure.request().baseUrl, m_server->url());
        QCOMPARE(failure.request().path, QStringLiteral("/api/v1/missing"));
        QVERIFY(failure.toString().startsWith(HttpFailure::kBadResponsePrefix));
    }

    void htmlErrorPageIsText()
    {
        m_server->on("GET", "/api/v1/gateway", FakeAnswer::html(502));
        const HttpFailure failure = expectHttpFailure(m_client->get("/api/v1/gateway"));
        QCOMPARE(failure.status(), std::optional<int>(502));
        // An error page from a gateway is kept as text on the failure, next to its status 502,
        // instead of being lost because it is not JSON.
        QVERIFY(failure.answer()->body.is_string());
        QVERIFY(json::textForm(failure.answer()->body).contains("<html>"));
    }

    void noAuthorizationWithoutToken()
    {
        m_server->on("GET", "/api/v1/x", FakeAnswer::json(Json::object()));
        testing::await(m_client->get("/api/v1/x"));
        QVERIFY(!m_server->last().hasHeader("authorization"));
    }

    void tokenStoredIsAttachedToTheNextRequest()
    {
        m_server->on("GET", "/api/v1/x", FakeAnswer::json(Json::object()));
        // The token is stored after the client was built, so the client has to look it up for each
        // request and not just once.
        testing::await(LocalPrefs::setToken("tok-123"));
        testing::await(m_client->get("/api/v1/x"));
        QCOMPARE(m_server->last().header("authorization"), QByteArray("Bearer tok-123"));
        // Storing an empty token counts as signing out: it reads back as no value, and the header
        // is left out entirely instead of being sent as "Bearer " with nothing after it.
        testing::await(LocalPrefs::setToken(""));
        QCOMPARE(testing::await(LocalPrefs::getToken()), std::optional<QString>());
        testing::await(m_client->get("/api/v1/x"));
        QVERIFY(!m_server->last().hasHeader("authorization"));
    }

    void requestOfAClientGoneDuringItsHookIsNotSent()
    {
        m_server->on("GET", "/api/v1/x", FakeAnswer::json(Json::object()));
        // The hook waits as a secret-store read does; the client goes away meanwhile.
        auto gate = std::make_shared<QTimer>();
        // The gate is held by this test as well as by the hook, so the timer outlives
        // client.reset() and can still wake the waiting hook.
        gate->setSingleShot(true);
        auto client = std::make_unique<HttpClient>(m_server->url(), [gate](QNetworkRequest*) -> QCoro::Task<> {
            co_await qCoro(gate.get(), &QTimer::timeout);
        });
        // A QCoro task starts running when it is called, so get() has already gone as far as the
        // hook's wait when it returns.
        QCoro::Task<HttpAnswer> request = client->get("/api/v1/x");
        client.reset();
        // The timer fires once await() spins the event loop, and by then the client is gone. The
        // hook thus resumes into a request whose client no longer exists.
        gate->start(0);
        try {
            testing::await(std::move(request));
            QFAIL("the request of a closed client went on");
        } catch (const Failure& failure) {
            // The text says that the request was cancelled. The waiting caller gets this failure
            // instead of hanging.
            QCOMPARE(failure.message(), QStringLiteral("请求已取消"));
        }
        QCOMPARE(m_server->countOf("GET", "/api/v1/x"), 0);
    }

    void refusedConnectionSaysConnection()
    {
        HttpClient client(FakeCloudServer::refusedUrl());
        const HttpFailure failure = expectHttpFailure(client.get("/api/v1/x"));
        // No HTTP answer came in, so there is no status, and kind() is what tells the cases apart.
        QCOMPARE(failure.status(), std::optional<int>());
        QCOMPARE(failure.kind(), HttpFailure::Kind::ConnectionError);
        QVERIFY(failure.message().toLower().contains("connection"));
    }

    void unknownHostSaysFailedHostLookup()
    {
        // The .invalid domain is reserved and does not resolve, so the request fails at name
        // lookup, before any connection.
        HttpClient client("http://no-such-host.invalid");
        const HttpFailure failure = expectHttpFailure(client.get("/api/v1/x"));
        QCOMPARE(failure.status(), std::optional<int>());
        QVERIFY2(failure.message().toLower().contains("connection"), qPrintable(failure.message()));
    }

    void silentServerTimesOut()
    {
        m_server->on("GET", "/api/v1/slow", FakeAnswer::neverAnswers());
        // The receive limit of 200 is the one meant to run out; connecting to the local server
        // stays well within 2000.
        m_client->setOptions({2000, 200});
        QElapsedTimer elapsed;
        elapsed.start();
        const HttpFailure failure = expectHttpFailure(m_client->get("/api/v1/slow"));
        QCOMPARE(failure.kind(), HttpFailure::Kind::ReceiveTimeout);
        QCOMPARE(failure.status(), std::optional<int>());
        // Less than the connect limit of 2000, which shows that the shorter receive limit ended
        // the request.
        QVERIFY(elapsed.elapsed() < 1500);
    }

    void slowButSteadyAnswerDoesNotTimeOut()
    {
        m_server->on("GET", "/api/v1/slow", FakeAnswer::json(Json{{"ok", true}}).delayed(100));
        // The answer comes after 100, well within the receive limit of 400.
        m_client->setOptions({2000, 400});
        const HttpAnswer answer = testing::await(m_client->get("/api/v1/slow"));
        QVERIFY(answer.body["ok"] == Json(true));
    }

    void connectTimeOutSaysConnection()
    {
        // A listening socket whose accept queue is full: further connects stay pending.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, so the system picks a free one; getsockname() reads it back into
        // address after the bind.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        // With a backlog of 0 the queue holds very few connections, and nothing here calls
        // accept(), so it stays full once filled.
        QVERIFY(::listen(listener, 0) == 0);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        std::vector<int> fillers;
        for (int i = 0; i < 4; ++i) {
            // Non-blocking, so connect() returns at once. A blocking socket would hang the test as
            // soon as the queue is full.
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers.push_back(filler);
        }
        // Gives the fillers time to take up the queue before the client tries to connect.
        QTest::qWait(50);
        // The connect limit of 300 is far below the receive limit of 5000, so the kind of failure
        // shows which one ran out.
        HttpClient client(QStringLiteral("http://127.0.0.1:%1").arg(ntohs(address.sin_port)), {}, {300, 5000});
        const HttpFailure failure = expectHttpFailure(client.get("/api/v1/x"));
        // The sockets are closed before the checks, since a failed QCOMPARE returns at once and
        // would leave them open.
        for (int filler : fillers) {
            ::close(filler);
        }
        ::close(listener);
        QCOMPARE(failure.kind(), HttpFailure::Kind::ConnectionTimeout);
        QVERIFY(failure.message().toLower().contains("connection"));
    }

    void queuedRequestIsNoConnectTimeOut()
    {
        // Qt opens six connections per host; a seventh request waits for one of them. That
        // wait is no failure to connect.
        m_server->on("GET", "/api/v1/slow", FakeAnswer::json(Json{{"slow", true}}).delayed(900));
        m_server->on("GET", "/api/v1/fast", FakeAnswer::json(Json{{"fast", true}}));
        // The slow answers take 900, so the fast request waits about three times the connect limit
        // of 300 before it gets a connection. It would fail if the limit ran from the moment of
        // the call.
        m_client->setOptions({300, 5000});
        std::vector<QCoro::Task<HttpAnswer>> slow;
        for (int i = 0; i < 6; ++i) {
            slow.push_back(m_client->get("/api/v1/slow"));
        }
        // All six have to be at the server before the seventh is sent; otherwise a connection
        // might still be free and nothing would be queued.
        QVERIFY(m_server->waitForRequests(6));
        const HttpAnswer fast = testing::await(m_client->get("/api/v1/fast"));
        QVERIFY(fast.body["fast"] == Json(true));
        // The slow requests must succeed too, and awaiting them here ends them before the client
        // is torn down.
        for (auto& task : slow) {
            QVERIFY(testing::await(std::move(task)).body["slow"] == Json(true));
        }
    }

    void productionTimeOuts()
    {
        const HttpClientOptions defaults;
        QCOMPARE(defaults.connectTimeoutMs, 20000);
        QCOMPARE(defaults.receiveTimeoutMs, 120000);
        ProviderContainer container;
        // The client made by the provider is checked as well as the plain defaults, so a limit set
        // in the provider alone would be noticed.
        const HttpClient& api = container.read(apiClientProvider);
        QCOMPARE(api.options().connectTimeoutMs, 20000);
        QCOMPARE(api.options().receiveTimeoutMs, 120000);
    }

    void droppedConnectionFailsWithoutStatus()
    {
        m_server->on("GET", "/api/v1/drop", FakeAnswer::dropsConnection());
        const HttpFailure failure = expectHttpFailure(m_client->get("/api/v1/drop"));
        QCOMPARE(failure.status(), std::optional<int>());
        QCOMPARE(failure.answer().has_value(), false);
        // Qt reports a closed connection; it is neither a time-out nor a refusal.
        QCOMPARE(failure.kind(), HttpFailure::Kind::Unknown);
        QVERIFY2(failure.message().contains(QStringLiteral("closed"), Qt::CaseInsensitive),
                 qPrintable(failure.message()));
        // A failure of unknown kind has its own prefix, followed by the same message that
        // message() gives.
        QCOMPARE(failure.toString(), HttpFailure::kUnknownPrefix + failure.message());
    }

    void uploadIsMultipartWithOneFilePart()
    {
        QTemporaryDir dir;
        // The space and the Chinese characters must reach the server unchanged in the part's file
        // name.
        const QString path = dir.filePath("照片 1.png");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The PNG signature holds line breaks, so the body must travel as raw bytes and not as
        // text.
        file.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(5000, 'x'));
        file.close();
        m_server->on("POST", "/api/v1/upload/image", FakeAnswer::json(Json{{"url", "/media/a.png"}}));
        testing::await(LocalPrefs::setToken("tok-up"));
        const HttpAnswer answer = testing::await(m_client->postFile("/api/v1/upload/image", path));
        QCOMPARE(json::textForm(answer.body["url"]), QStringLiteral("/media/a.png"));
        const auto& request = m_server->last();
        QVERIFY(request.header("content-type").startsWith("multipart/form-data; boundary="));
        QCOMPARE(request.header("authorization"), QByteArray("Bearer tok-up"));
        QCOMPARE(request.parts.size(), 1);
        QCOMPARE(request.parts[0].name, QStringLiteral("file"));
        QCOMPARE(request.parts[0].fileName, QStringLiteral("照片 1.png"));
        QCOMPARE(request.parts[0].contentType, QByteArray("image/png"));
        QCOMPARE(request.parts[0].data, fileBytes(path));
    }

    // The extension decides, whatever its case and folder: "/x/A.JPG" is image/jpeg. Names with an
    // unknown extension or none get application/octet-stream.
    void mediaTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::newRow("png") << "a.png"
                             << "image/png";
        QTest::newRow("jpg upper") << "/x/A.JPG"
                                   << "image/jpeg";
        QTest::newRow("mp4") << "clip.mp4"
                             << "video/mp4";
        QTest::newRow("mp3") << "v.mp3"
                             << "audio/mpeg";
        QTest::newRow("wav") << "v.wav"
                             << "audio/x-wav";
        QTest::newRow("unknown") << "data.zzqq"
                                 << "application/octet-stream";
        QTest::newRow("no extension") << "README"
                                      << "application/octet-stream";
    }
    void mediaTypes()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QCOMPARE(HttpClient::mediaTypeFor(name), type);
    }

    void downloadStreamsToFile()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath("source.bin");
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray data;
        for (int i = 0; i < 300000; ++i) {
            // The cast keeps the low byte: i = 36 gives 252 and i = 37 gives 259, stored as 3. All
            // 256 byte values occur, zero included, so a download that treats data as text would
            // be noticed.
            data.append(char(i * 7));
        }
        file.write(data);
        file.close();
        m_server->on("GET", "/media/v.mp4", FakeAnswer::file(source, "video/mp4"));
        // A token is stored on purpose: the plain client must not send it to a media address.
        testing::await(LocalPrefs::setToken("secret"));
        PlainHttpClient plain;
        // The folder "out" does not exist yet, so the download has to create it.
        const QString target = dir.filePath("out/v.mp4");
        testing::await(plain.download(m_server->url() + "/media/v.mp4", target));
        QCOMPARE(fileBytes(target), data);
        QVERIFY(!m_server->last().hasHeader("authorization"));
    }

    void failedDownloadLeavesNoFile()
    {
        QTemporaryDir dir;
        PlainHttpClient plain;
        const QString target = dir.filePath("v.mp4");
        const HttpFailure failure = expectHttpFailure(plain.download(m_server->url() + "/media/none.mp4", target));
        QCOMPARE(failure.status(), std::optional<int>(404));
        QVERIFY(!QFile::exists(target));
        // Hidden files are counted too, so a partial file left under a dot name would fail the
        // check.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);

        // A cut-off body keeps the earlier file untouched.
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        m_server->on("GET", "/media/cut.mp4", FakeAnswer::dropsConnection());
        expectHttpFailure(plain.download(m_server->url() + "/media/cut.mp4", target));
        QCOMPARE(fileBytes(target), QByteArray("old"));
        // The one file left is the old target; the cut-off download leaves nothing beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

private:
    // Members are destroyed from last to first, which matches the order in cleanup(): client,
    // server, data root.
    std::unique_ptr<testing::TempDataRoot> m_home;
    std::unique_ptr<FakeCloudServer> m_server;
    std::unique_ptr<HttpClient> m_client;
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "test_http_client.moc"
