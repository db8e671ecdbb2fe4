/*
 * Starts the development cloud server inside the test process and talks to it over real HTTP,
 * covering accounts, jobs, uploads, media, billing and the command line options. Server and client
 * share one thread, so Client waits in an event loop that also lets the server answer. The usual
 * path is startServer(), then signUp(), which leaves a token in the client, then submit() and
 * waitJob(). Jobs move forward as they are read, so the number of reads matters in these tests.
 * Each test has its own state folder, and servers started within one test share it.
 */
#include "dev_cloud_options.h"
#include "dev_cloud_server.h"

#include <QHttpMultiPart>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Status 0 means that no HTTP answer came in, for example when the connection failed.
struct Answer {
    int status = 0;
    QByteArray body;
    // A body that is not a JSON object, such as an image, gives an empty object, so lookups yield
    // undefined values instead of failing.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// A blocking client for the tests: the server runs in this thread, so each call spins the
// event loop until its reply is in.
class Client {
public:
    // Keeps a proxy set on the machine from catching requests to the local server.
    explicit Client(const QString& base) : m_base(base) { m_nam.setProxy(QNetworkProxy::NoProxy); }

    // While this is empty no Authorization header is sent, so clearing it signs the client out on
    // its own side; the server still knows the token.
    QString token;

    Answer get(const QString& path) { return send("GET", path, {}); }
    // Without a body argument the request still carries the valid JSON text {}.
    Answer post(const QString& path, const QJsonObject& body = {})
    {
        return send("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    // Sends a form with a single part. The part is labelled image/png whatever the file name says,
    // and the names go into the header as given, path characters included.
    Answer upload(const QString& path, const QByteArray& bytes, const QString& fileName,
                  const QString& partName = "file")
    {
        auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(partName, fileName));
        part.setHeader(QNetworkRequest::ContentTypeHeader, "image/png");
        part.setBody(bytes);
        multi->append(part);
        QNetworkReply* reply = m_nam.post(request(path), multi);
        // Qt reads the form while sending, so it must live as long as the reply. As a child of the
        // reply it is freed together with it by the deleteLater() in finish().
        multi->setParent(reply);
        return finish(reply);
    }

private:
    QNetworkRequest request(const QString& path)
    {
        QNetworkRequest req(QUrl(path.startsWith("http") ? path : m_base + path));
        if (!token.isEmpty()) {
            req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        }
        return req;
    }
    Answer send(const QByteArray& method, const QString& path, const QByteArray& body)
    {
        QNetworkRequest req = request(path);
        if (method == "POST") {
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        }
        // Anything but GET goes out as a POST, so another method needs its own branch here.
        return finish(method == "GET" ? m_nam.get(req) : m_nam.post(req, body));
    }
    Answer finish(QNetworkReply* reply)
    {
        // The spy is connected before the check, so a reply that finishes in between is not
        // missed. Its wait() runs the event loop in which the server does its work.
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished() && !done.wait(20000)) {
            qWarning("request did not finish");
        }
        Answer answer;
        // Without an HTTP answer the attribute is invalid and converts to 0.
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Read before deleteLater(), because the body belongs to the reply.
        answer.body = reply->readAll();
        reply->deleteLater();
        return answer;
    }

    QString m_base;
    QNetworkAccessManager m_nam;
};

}  // namespace

class TestDevCloud : public QObject {
    Q_OBJECT

private:
    // Gives null when the server does not start, so callers check the pointer first. The argument
    // is the number of reads a job takes to finish.
    std::unique_ptr<devcloud::DevCloudServer> startServer(int polls = 2)
    {
        devcloud::DevCloudOptions options;
        // Port 0 lets the system choose a free port, so tests do not collide with a running
        // server; baseUrl() tells which one it became.
        options.port = 0;
        // The folder belongs to the test, not to the server, so a second server in the same test
        // finds the accounts of the first.
        options.stateDir = m_dir->path();
        options.pollsToFinish = polls;
        auto server = std::make_unique<devcloud::DevCloudServer>(options);
        server->setLogging(false);
        QString error;
        if (!server->start(&error)) {
            qWarning("%s", qPrintable(error));
            return nullptr;
        }
        return server;
    }

    // Registers a fresh account and keeps its token in the client.
    void signUp(Client& client, const QString& email = "kim@example.cn")
    {
        const Answer answer =
            client.post("/api/v1/auth/register", {{"email", email}, {"password", "secret1"}, {"name", "Kim"}});
        // A failed check returns from this helper alone, and the calling test goes on, with no
        // token set.
        QCOMPARE(answer.status, 200);
        client.token = answer.json().value("token").toString();
        QVERIFY(!client.token.isEmpty());
    }

    // Gives the job's id, or an empty string when the status is not the expected one. A refused
    // job thus shows up in the caller's check for an empty id, with the server's answer in the
    // log.
    QString submit(Client& client, const QString& kind, const QJsonObject& body, int expectedStatus = 200)
    {
        const Answer answer = client.post("/api/v1/ai/" + kind, body);
        if (answer.status != expectedStatus) {
            qWarning("submit %s: %d %s", qPrintable(kind), answer.status, answer.body.constData());
            return {};
        }
        return answer.json().value("job").toObject().value("id").toString();
    }

    // Reads the job until it has finished; gives the record.
    QJsonObject waitJob(Client& client, const QString& id, int maxReads = 50)
    {
        // Each pass is one read, which also moves the job on. The default of 50 passes with a
        // pause of 100 ms gives a job about five seconds; after that the result is an empty
        // object.
        for (int i = 0; i < maxReads; ++i) {
            const QJsonObject job = client.get("/api/v1/ai/jobs/" + id).json().value("job").toObject();
            const QString status = job.value("status").toString();
            if (status == "completed" || status == "failed") {
                return job;
            }
            QTest::qWait(100);
        }
        return {};
    }

    // Made fresh by init() and deleted with its contents by cleanup(), so no account or job
    // carries over to the next test.
    std::unique_ptr<QTemporaryDir> m_dir;

private Q_SLOTS:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { m_dir.reset(); }

    void signIn()
    {
        {
            // The inner scope destroys the first server before the next one opens the same state
            // folder.
            auto server = startServer();
            QVERIFY(server);
            Client client(server->baseUrl());
            signUp(client);
            const Answer me = client.get("/api/v1/auth/me");
            QCOMPARE(me.status, 200);
            QCOMPARE(me.json().value("ok"), QJsonValue(true));
            QCOMPARE(me.json().value("user").toObject().value("email").toString(), QString("kim@example.cn"));
            QVERIFY(client.post("/api/v1/auth/logout").status == 200);
            // The client still sends its old token here, so the 401 shows that logout ended the
            // session on the server.
            QCOMPARE(client.get("/api/v1/auth/me").status, 401);
        }
        // A restart keeps the account, and the file holds neither password nor token.
        auto server = startServer();
        QVERIFY(server);
        Client client(server->baseUrl());
        const Answer login = client.post("/api/v1/auth/login", {{"email", "Kim@Example.cn"}, {"password", "secret1"}});
        QCOMPARE(login.status, 200);
        const QString token = login.json().value("token").toString();
        QVERIFY(!token.isEmpty());
        QFile state(m_dir->filePath("state.json"));
        QVERIFY(state.open(QIODevice::ReadOnly));
        // Read after the login, so that a token written in plain form would already be in the
        // file.
        const QByteArray stored = state.readAll();
        QVERIFY(!stored.contains("secret1"));
        QVERIFY(!stored.contains(token.toUtf8()));
        client.token = token;
        QCOMPARE(client.get("/api/v1/auth/me").status, 200);
    }

    void refusedSignIns_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorWords");
        // A wrong password and an unknown email give the same status and code, so the answer does
        // not reveal which accounts exist.
        QTest::newRow("wrong password") << "login"
                                        << "kim@example.cn"
                                        << "secret2" << 401 << "invalid_credentials";
        QTest::newRow("unknown email") << "login"
                                       << "nobody@example.cn"
                                       << "secret1" << 401 << "invalid_credentials";
        // Differs from the registered address in case alone, and still counts as taken.
        QTest::newRow("taken email") << "register"
                                     << "KIM@example.cn"
                                     << "secret1" << 400 << "email_already_registered";
        // Five characters, one below the minimum of six.
        QTest::newRow("short password") << "register"
                                        << "new@example.cn"
                                        << "12345" << 400 << "min 6";
        QTest::newRow("bad email") << "register"
                                   << "not-an-email"
                                   << "secret1" << 400 << "email and password";
    }
    void refusedSignIns()
    {
        QFETCH(QString, path);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, errorWords);
        auto server = startServer();
        QVERIFY(server);
        Client client(server->baseUrl());
        signUp(client);
        // The account stays registered, but the attempt itself is made without its token.
        client.token.clear();
        const Answer answer =
            client.post("/api/v1/auth/" + path, {{"email", email}, {"password", password}, {"name", ""}});
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.json().value("ok"), QJsonValue(false));
        QVERIFY2(answer.json().value("error").toString().contains(errorWords), answer.body.constData());
        QVERIFY(!answer.json().contains("token"));
    }

    // The resolution sets the long side and the ratio the short one: for 1K and 9:16 that is 1024
    // high and 1024 * 9 / 16 = 576 wide; for 2K and 16:9 it is 2048 by 1152. The "auto" ratio
    // gives a square.
    void txt2imgJob_data()
    {
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<QSize>("size");
        QTest::newRow("9:16 1K") << "9:16"
                                 << "1K" << QSize(576, 1024);
        QTest::newRow("16:9 2K") << "16:9"
                                 << "2K" << QSize(2048, 1152);
        QTest::newRow("auto") << "auto"
                              << "1K" << QSize(1024, 1024);
    }
    void txt2imgJob()
    {
        QFETCH(QString, ratio);
        QFETCH(QString, resolution);
        QFETCH(QSize, size);
        auto server = startServer(3);
        QVERIFY(server);
        Client client(server->baseUrl());
        signUp(client);
        const Answer submitted =
            client.post("/api/v1/ai/txt2img",
                        {{"prompt", "一只橘猫 on a sofa"}, {"aspect_ratio", ratio}, {"resolution", resolution}});
        QCOMPARE(submitted.status, 200);
        const QJsonObject job = submitted.json().value("job").toObject();
        // The answer to the submit already says queued and does not count as a read.
        QCOMPARE(job.value("status").toString(), QString("queued"));
        const QString id = job.value("id").toString();
        QStringList statuses;
        // With three polls to finish, the first read finds the job queued, the second running and
        // the third completed.
        for (int i = 0; i < 3; ++i) {
            statuses << client.get("/api/v1/ai/jobs/" + id).json().value("job").toObject().value("status").toString();
        }
        QCOMPARE(statuses, QStringList({"queued", "running", "completed"}));
        // A fourth read must leave the finished job as it is; the charge is checked after it.
        const QJsonObject done = client.get("/api/v1/ai/jobs/" + id).json().value("job").toObject();
        const QString url = done.value("result").toObject().value("image_url").toString();
        QVERIFY2(url.startsWith("/media/"), qPrintable(url));

        Client plain(server->baseUrl());  // media downloads carry no token
        const Answer image = plain.get(url);
        QCOMPARE(image.status, 200);
        QImage decoded;
        QVERIFY(decoded.loadFromData(image.body, "PNG"));
        QCOMPARE(decoded.size(), size);
        // Painted, not blank: the corners of the gradient differ.
        QVERIFY(decoded.pixel(0, 0) != decoded.pixel(size.width() - 1, size.height() - 1));

        // The finished job is charged once.
        const QJsonArray items = client.get("/api/v1/billing/transactions").json().value("items").toArray();
        // The job was read twice as completed, yet there is one charge. It stands first in the
        // list and is negative, so the wallet is the starting 1000 plus that amount: a charge of
        // -5 would leave 995.
        QCOMPARE(items.size(), 2);
        QVERIFY(items.at(0).toObject().value("amount").toDouble() < 0);
        QCOMPARE(client.get("/api/v1/billing/wallet").json().value("credits").toDouble(),
                 1000 + items.at(0).toObject().value("amount").toDouble());
    }

    void videoJobHasSound()
    {
        // Without ffprobe the streams cannot be inspected, so the test is skipped instead of
        // failed.
        if (QStandardPaths::findExecutable("ffprobe").isEmpty()) {
            QSKIP("ffprobe is not installed");
        }
        auto server = startServer(1);
        QVERIFY(server);
        Client client(server->baseUrl());
        signUp(client);
        const QString id = submit(client, "img2video",
                                  {{"prompt", "spin"}, {"model", "sora"}, {"aspect_ratio", "16:9"}, {"duration", 8}});
        QVERIFY(!id.isEmpty());
        // 200 reads allow about 20 seconds, four times the default, for the clip to be made.
        const QJsonObject job = waitJob(client, id, 200);
        QCOMPARE(job.value("status").toString(), QString("completed"));
        const Answer video = client.get(job.value("result").toObject().value("video_url").toString());
        QCOMPARE(video.status, 200);
        QTemporaryDir dir;
        QFile file(dir.filePath("clip.mp4"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(video.body);
        file.close();
        QProcess probe;
        // Prints one line per stream with no section name, the fields parted by commas: type, then
        // width and height where the stream has them.
        probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,width,height", "-of", "csv=p=0",
                                file.fileName()});
        QVERIFY(probe.waitForFinished(10000));
        const QString streams = QString::fromUtf8(probe.readAllStandardOutput());
        // A 16:9 clip is expected as 640 by 360.
        QVERIFY2(streams.contains("video,640,360"), qPrintable(streams));
        QVERIFY2(streams.contains("audio"), qPrintable(streams));
    }

    void uploadServedBack()
    {
        auto server = startServer();
        QVERIFY(server);
        Client client(server->baseUrl());
        signUp(client);
        QByteArray bytes;
        for (int i = 0; i < 5000; ++i) {
            // The pattern includes zero bytes and is no real image, so the upload has to be stored
            // and served as it came, without decoding.
            bytes.append(char(i % 251));
        }
        // The name tries to climb out of the folder and has a space, Chinese characters and an
        // upper-case extension. The stored address must stay under /media/uploads/ and end in a
        // lower-case .png.
        const Answer answer = client.upload("/api/v1/upload/image", bytes, "../../产品 图.PNG");
        QCOMPARE(answer.status, 200);
        const QString url = answer.json().value("url").toString();
        const QString absolute = answer.json().value("absolute_url").toString();
        QVERIFY2(url.startsWith("/media/uploads/") && url.endsWith(".png"), qPrintable(url));
        QCOMPARE(absolute, server->baseUrl() + url);
        Client plain(server->baseUrl());
        // Fetched by the full address and without a token, as media needs no sign-in.
        const Answer back = plain.get(absolute);
        QCOMPARE(back.status, 200);
        QCOMPARE(back.body, bytes);

        // Another part name and an empty file are each a bad request. The token is cleared last,
        // because without it those two would be answered 401 as well.
        QCOMPARE(client.upload("/api/v1/upload/image", bytes, "a.png", "other").status, 400);
        QCOMPARE(client.upload("/api/v1/upload/image", QByteArray(), "a.png").status, 400);
        client.token.clear();
        QCOMPARE(client.upload("/api/v1/upload/image", bytes, "a.png").status, 401);
    }

    void mediaStaysInItsFolder_data()
    {
        QTest::addColumn<QString>("path");
        // %2e%2e is the encoded form of "..", and state.json lies directly above the media folder.
        QTest::newRow("parent") << "/media/%2e%2e/state.json";
        QTest::newRow("missing") << "/media/uploads/nothing.png";
        // An existing folder is answered like a missing file, not with a list of its contents.
        QTest::newRow("folder") << "/media/uploads";
    }
    void mediaStaysInItsFolder()
    {
        QFETCH(QString, path);
        auto server = startServer();
        QVERIFY(server);
        Client client(server->baseUrl());
        signUp(client);
        // Makes sure the state file is there, so that the 404 for the parent row cannot come from
        // a file that does not exist.
        QVERIFY(QFile::exists(m_dir->filePath("state.json")));
        QCOMPARE(client.get(path).status, 404);
    }

    void busyAnswer()
    {
        auto server = startServer(2);
        QVERIFY(server);
        Client client(server->baseUrl());
        signUp(client);
        const QString first =
            submit(client, "txt2img", {{"prompt", "a"}, {"aspect_ratio", "1:1"}, {"resolution", "1K"}});
        QVERIFY(!first.isEmpty());
        // The first job has not been read yet, so it is still open. The second is of another kind,
        // which shows that the limit counts per user and not per kind of job.
        const Answer second = client.post("/api/v1/ai/img2img", {{"prompt", "b"}});
        QCOMPARE(second.status, 409);
        QCOMPARE(second.json().value("code").toString(), QString("user_busy"));
        // Another user is not held up.
        Client other(server->baseUrl());
        signUp(other, "lee@example.cn");
        QVERIFY(!submit(other, "txt2img", {{"prompt", "c"}}).isEmpty());
        // Once the first job is done, the next submit goes through.
        QCOMPARE(waitJob(client, first).value("status").toString(), QString("completed"));
        QVERIFY(!submit(client, "img2img", {{"prompt", "b"}}).isEmpty());
    }

    void cancelCount()
    {
        auto server = startServer(1);
        QVERIFY(server);
        Client client(server->baseUrl());
        signUp(client);
        // Set before the submit, because the fault applies to the next job made.
        server->setNextFault(devcloud::JobFault::Timeout);
        const QString id = submit(client, "ugc/scripts",
                                  {{"script_language", "zh"}, {"steps", QJsonArray{QJsonObject{{"model", "veo"}}}}});
        QVERIFY(!id.isEmpty());
        // One read would finish a normal job on this server, so five are enough to show that this
        // one stays open; waitJob() then gives an empty object.
        QCOMPARE(waitJob(client, id, 5), QJsonObject());  // never finishes
        const Answer cancelled = client.post("/api/v1/ai/jobs/cancel-active");
        QCOMPARE(cancelled.status, 200);
        QCOMPARE(cancelled.json().value("count").toInt(), 1);
        QCOMPARE(cancelled.json().value("cancelled").toArray(), QJsonArray({id}));
        const QJsonObject job = client.get("/api/v1/ai/jobs/" + id).json().value("job").toObject();
        // A cancelled job ends as failed, which is a final state, so a client that keeps reading
        // it stops waiting.
        QCOMPARE(job.value("status").toString(), QString("failed"));
        // Nothing is active any more, and cancelling again is no error: it reports a count of 0.
        QCOMPARE(client.post("/api/v1/ai/jobs/cancel-active").json().value("count").toInt(), 0);
        // The slot is free again.
        QVERIFY(!submit(client, "ugc/scripts",
                        {{"script_language", "zh"}, {"steps", QJsonArray{QJsonObject{{"model", "veo"}}}}})
                     .isEmpty());
    }

    // The words turn up in a different place for each fault: in the job's error, in the refusal of
    // the submit, or in the note of a result without media.
    void faults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("submitStatus");
        QTest::addColumn<QString>("words");
        QTest::newRow("fail") << "fail" << 200 << "boom";
        QTest::newRow("throttle") << "throttle" << 429 << "rate_limit";
        QTest::newRow("nomedia") << "nomedia" << 200 << "boom";
    }
    void faults()
    {
        QFETCH(QString, fault);
        QFETCH(int, submitStatus);
        QFETCH(QString, words);
        auto server = startServer(1);
        QVERIFY(server);
        Client client(server->baseUrl());
        signUp(client);
        // The fault is set over HTTP here, not by a call on the server object. The throttle row
        // expects its own text and not the "boom" sent along.
        QCOMPARE(client.post("/debug/next-job", {{"fault", fault}, {"error", "boom"}}).status, 200);
        const Answer answer = client.post("/api/v1/ai/txt2img", {{"prompt", "x"}});
        QCOMPARE(answer.status, submitStatus);
        // A throttled submit is refused outright, so there is no job to wait for.
        if (submitStatus == 200) {
            const QJsonObject job = waitJob(client, answer.json().value("job").toObject().value("id").toString());
            if (fault == "nomedia") {
                QCOMPARE(job.value("status").toString(), QString("completed"));
                // The whole result is compared, so an image address next to the note would fail
                // the check.
                QCOMPARE(job.value("result").toObject(), QJsonObject({{"note", words}}));
            } else {
                QCOMPARE(job.value("status").toString(), QString("failed"));
                QCOMPARE(job.value("error").toString(), words);
            }
        } else {
            QVERIFY(answer.json().value("error").toString().contains(words));
        }
        // Only the next job: the one after runs normally.
        const QString id = submit(client, "txt2img", {{"prompt", "y"}});
        QCOMPARE(waitJob(client, id).value("status").toString(), QString("completed"));
        // An unknown fault name is refused instead of being ignored.
        QCOMPARE(client.post("/debug/next-job", {{"fault", "explode"}}).status, 400);
    }

    void textJobs()
    {
        auto server = startServer(1);
        QVERIFY(server);
        Client client(server->baseUrl());
        signUp(client);
        // Recognition answers at once with a summary.
        const Answer recognized =
            client.post("/api/v1/ai/recognize", {{"image_url", "/media/none.png"}, {"prompt", QJsonValue()}});
        QCOMPARE(recognized.status, 200);
        const QJsonObject job = recognized.json().value("job").toObject();
        // Completed in the submit answer itself, without any read. The image does not exist and
        // the prompt is null, and both are accepted.
        QCOMPARE(job.value("status").toString(), QString("completed"));
        QVERIFY(!job.value("result").toObject().value("summary").toString().isEmpty());

        const QString id =
            submit(client, "ugc/scripts",
                   {{"product_name", "保温杯"},
                    {"script_language", "de"},
                    {"speech_only", false},
                    {"steps", QJsonArray{QJsonObject{{"model", "veo"}}, QJsonObject{{"model", "sora"}}}}});
        const QJsonArray steps = waitJob(client, id).value("result").toObject().value("steps").toArray();
        // Each step sent gives one step back, in the same order.
        QCOMPARE(steps.size(), 2);
        // German for "part 2 of 2": the language follows script_language, and the step at index 1
        // is counted as 2.
        QVERIFY(steps.at(1).toObject().value("speech").toString().startsWith("Teil 2 von 2"));
        QVERIFY(steps.at(1).toObject().value("speech").toString().contains("保温杯"));
        QVERIFY(!steps.at(0).toObject().value("visual_prompt").toString().isEmpty());
    }

    void signedOutIsRefused_data()
    {
        QTest::addColumn<QString>("path");
        // A new server has no such job. The 401 instead of a 404 shows that the token is checked
        // before the job is looked up.
        QTest::newRow("job") << "/api/v1/ai/jobs/job_1";
        QTest::newRow("wallet") << "/api/v1/billing/wallet";
        QTest::newRow("recharges") << "/api/v1/billing/recharge-requests";
    }
    void signedOutIsRefused()
    {
        QFETCH(QString, path);
        auto server = startServer();
        QVERIFY(server);
        Client client(server->baseUrl());
        // Not empty, so the header is sent and the server has to reject a token it does not know.
        client.token = "made-up";
        QCOMPARE(client.get(path).status, 401);
    }

    void billingAndUpdate()
    {
        // Built by hand, because startServer() has no way to set the offered version and its
        // notes.
        devcloud::DevCloudOptions options;
        options.port = 0;
        options.stateDir = m_dir->path();
        options.latestVersion = "0.2.0";
        options.updateNotes = "新功能";
        devcloud::DevCloudServer server(options);
        server.setLogging(false);
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        Client client(server.baseUrl());
        signUp(client);
        const Answer filed =
            client.post("/api/v1/billing/recharge-requests",
                        {{"credits_requested", 100}, {"amount_cny", 10}, {"reference_no", "R-1"}, {"note", "n"}});
        QCOMPARE(filed.status, 200);
        // Read back with a second request, which shows that the filed entry was kept and not just
        // echoed.
        const QJsonArray items = client.get("/api/v1/billing/recharge-requests").json().value("items").toArray();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.at(0).toObject().value("reference_no").toString(), QString("R-1"));
        QCOMPARE(items.at(0).toObject().value("credits_requested").toDouble(), 100.0);

        // 0.1.3 is older than the offered 0.2.0, so an update is reported together with its notes;
        // for an equal version, as in the next request, there is none.
        const QJsonObject newer = client.get("/api/v1/site/app/update?platform=windows&current=0.1.3&locale=cn").json();
        QCOMPARE(newer.value("update_available"), QJsonValue(true));
        QCOMPARE(newer.value("latest").toString(), QString("0.2.0"));
        QCOMPARE(newer.value("notes").toString(), QString("新功能"));
        const QJsonObject same = client.get("/api/v1/site/app/update?platform=windows&current=0.2.0&locale=cn").json();
        QCOMPARE(same.value("update_available"), QJsonValue(false));
    }

    void portInUse()
    {
        auto first = startServer();
        QVERIFY(first);
        devcloud::DevCloudOptions options;
        // The port the system gave to the first server, which stays alive until the end of the
        // test and so keeps it taken.
        options.port = first->port();
        options.stateDir = m_dir->path();
        devcloud::DevCloudServer second(options);
        QString error;
        QVERIFY(!second.start(&error));
        // The message has to name the port as well as the reason.
        QVERIFY2(error.contains(QString::number(first->port())) && error.contains("in use"), qPrintable(error));
    }

    // The words column names the option that the message must mention; it is not looked at in the
    // row that succeeds.
    void options_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("words");
        QTest::newRow("defaults") << QStringList{"--state", "/tmp/x"} << true << "";
        QTest::newRow("no state") << QStringList{} << false << "--state";
        // A port is a 16-bit number, so 70000 is above the highest value, 65535.
        QTest::newRow("bad port") << QStringList{"--state", "s", "--port", "70000"} << false << "--port";
        QTest::newRow("bad fault") << QStringList{"--state", "s", "--next-job", "boom"} << false << "--next-job";
        // A job needs at least one read to finish, so 0 is refused.
        QTest::newRow("bad polls") << QStringList{"--state", "s", "--polls", "0"} << false << "--polls";
        // Asking for help also gives false, since there are no options to start a server with.
        QTest::newRow("help") << QStringList{"--help"} << false << "Usage";
    }
    void options()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, ok);
        QFETCH(QString, words);
        devcloud::DevCloudOptions options;
        QString error;
        QString help;
        // The first item stands for the program's name, as in a normal argument list, so the row's
        // own arguments follow it.
        QCOMPARE(options.parse(QStringList{"dev_cloud"} + args, &error, &help), ok);
        if (ok) {
            // These defaults hold because the successful row gives nothing but --state.
            QCOMPARE(options.port, quint16(8100));
            QCOMPARE(options.pollsToFinish, 3);
        } else {
            // The two texts are joined, so one check covers both error messages and the usage
            // text.
            QVERIFY2((error + help).contains(words), qPrintable(error + help));
        }
    }
};

QTEST_MAIN(TestDevCloud)
#include "test_dev_cloud.moc"
