/*
 * Drives ApiService through a real HttpClient against a fake server, so that both the bytes sent
 * and the reading of answers are tested. Before each test or data row init() builds server, client
 * and service in that order and points the configured API base at the server; cleanup() undoes
 * this. A test first registers answers for a method and path, then awaits the call, then inspects
 * the result and the recorded requests. Job waiting runs on a fake clock, so the seconds between
 * reads are simulated. Expected failures are flattened to text by failureTextOf() for simple
 * comparison.
 */
#include "core/app_config.h"
#include "core/failures.h"
#include "core/http_client.h"
#include "services/api_service.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/fake_cloud_server.h"
#include "utils/api_errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using testing::FakeAnswer;
using testing::FakeCloudServer;

namespace {

// One request to check: the call to make, the path it must hit and the exact body it must send.
// The body is compared byte by byte, so key order and the absence of blanks matter, not just the
// JSON meaning.
struct BodyCase {
    const char* name;
    std::function<QCoro::Task<Json>(ApiService&)> call;
    const char* path;
    QByteArray body;
};

// Lets a call that yields a number fit the Json signature of BodyCase. The task is taken by value,
// so it lives in this coroutine until it has finished, and a failure inside it still reaches the
// caller.
QCoro::Task<Json> ignoreCount(QCoro::Task<qint64> task)
{
    co_await std::move(task);
    co_return Json();
}

const std::vector<BodyCase>& bodyCases()
{
    // Many parameters share one type, so swapped arguments would compile; the distinct values in
    // each case expose them. In the img2video cases the single image is trimmed and joins the list
    // only if not yet there: " A " with ["A"] stays ["A"], while "B" with ["A"] gives ["A","B"].
    // The first entry then becomes image_url. Temporaries passed in these lambdas die when the
    // lambda returns, before the task is awaited, so a call needs its own copy of anything it
    // reads after suspending.
    static const std::vector<BodyCase> cases = {
        {"txt2img", [](ApiService& a) { return a.txt2img("16:9", "a cat", "2k"); }, "/api/v1/ai/txt2img",
         R"({"prompt":"a cat","aspect_ratio":"16:9","resolution":"2k"})"},
        {"img2img cleaned list",
         [](ApiService& a) {
             // Blank entries and repeats are dropped, leaving "A" and "B ". The trailing blank
             // survives, because entries are tested for being blank but sent unchanged.
             return a.img2img("1:1", {" ", "A", "A", "B "}, "p", "1k");
         },
         "/api/v1/ai/img2img",
         R"({"image_url":"A","image_urls":["A","B "],"prompt":"p","aspect_ratio":"1:1","resolution":"1k"})"},
        {"img2img only blanks",
         [](ApiService& a) {
             // With no usable image left, both image keys are omitted; they are not sent as empty
             // values.
             return a.img2img("1:1", {"", "  "}, "p", "1k");
         },
         "/api/v1/ai/img2img", R"({"prompt":"p","aspect_ratio":"1:1","resolution":"1k"})"},
        {"img2video single equals entry",
         [](ApiService& a) { return a.img2video("9:16", 5, " A ", {"A"}, "m1", "go"); }, "/api/v1/ai/img2video",
         R"({"image_url":"A","image_urls":["A"],"prompt":"go","model":"m1","aspect_ratio":"9:16","duration":5})"},
        {"img2video single only", [](ApiService& a) { return a.img2video("9:16", 10, "B", {}, "m1", "go"); },
         "/api/v1/ai/img2video",
         R"({"image_url":"B","image_urls":["B"],"prompt":"go","model":"m1","aspect_ratio":"9:16","duration":10})"},
        {"img2video single last", [](ApiService& a) { return a.img2video("9:16", 4, "B", {"A"}, "m", "p"); },
         "/api/v1/ai/img2video",
         R"({"image_url":"A","image_urls":["A","B"],"prompt":"p","model":"m","aspect_ratio":"9:16","duration":4})"},
        {"img2video nothing", [](ApiService& a) { return a.img2video("9:16", 4, " ", {}, "m", "p"); },
         "/api/v1/ai/img2video", R"({"prompt":"p","model":"m","aspect_ratio":"9:16","duration":4})"},
        {"seedance no audio",
         [](ApiService& a) {
             // The empty audio list leaves out audio_urls altogether. The duration is passed as
             // Json because it may be the word "auto" or a number.
             return a.img2videoSeedance("16:9", {}, Json("auto"), false, {"i1"}, "p", "720p", "pro", {"v1"});
         },
         "/api/v1/ai/img2video/seedance",
         R"({"prompt":"p","image_urls":["i1"],"video_urls":["v1"],"tier":"pro","duration":"auto","resolution":"720p","aspect_ratio":"16:9","generate_audio":false})"},
        {"seedance all lists",
         [](ApiService& a) {
             // The counterpart to the case above: the number 8 is sent as a number, and now the
             // empty video list is the one left out.
             return a.img2videoSeedance("1:1", {"a1"}, Json(8), true, {"i1", "i2"}, "p", "1080p", "lite", {});
         },
         "/api/v1/ai/img2video/seedance",
         R"({"prompt":"p","image_urls":["i1","i2"],"audio_urls":["a1"],"tier":"lite","duration":8,"resolution":"1080p","aspect_ratio":"1:1","generate_audio":true})"},
        {"tryon", [](ApiService& a) { return a.tryon("G", "M"); }, "/api/v1/ai/tryon",
         R"({"model_image_url":"M","garment_image_url":"G","category":"tops"})"},
        {"recognize without prompt", [](ApiService& a) { return a.recognize("I", std::nullopt); },
         "/api/v1/ai/recognize", R"({"image_url":"I","prompt":null})"},
        {"recognize with prompt", [](ApiService& a) { return a.recognize("I", QString(" 看看 ")); },
         "/api/v1/ai/recognize", R"({"image_url":"I","prompt":" 看看 "})"},
        {"ugc fusion", [](ApiService& a) { return a.ugcFusion("F", "M", "P"); }, "/api/v1/ai/ugc/fusion",
         R"({"model_image_url":"M","product_image_url":"P","fusion_prompt":"F"})"},
        {"ugc analyze", [](ApiService& a) { return a.ugcAnalyze("U", "M", "P"); }, "/api/v1/ai/ugc/analyze",
         R"({"product_image_url":"P","model_image_url":"M","fusion_image_url":"U"})"},
        {"ugc scripts",
         [](ApiService& a) {
             // The description comes before the name in the call but after it in the body. The
             // steps array is passed through as given, and speech_only is sent as false when the
             // argument is omitted.
             return a.ugcScripts("D", "N", "en", Json::parse(R"([{"model":"m","speech":"s"}])"), "V");
         },
         "/api/v1/ai/ugc/scripts",
         R"({"product_name":"N","product_description":"D","visual_analysis":"V","script_language":"en","speech_only":false,"steps":[{"model":"m","speech":"s"}]})"},
        {"ugc scripts speech only",
         [](ApiService& a) { return a.ugcScripts("D", "N", "zh", Json::array(), "V", true); }, "/api/v1/ai/ugc/scripts",
         R"({"product_name":"N","product_description":"D","visual_analysis":"V","script_language":"zh","speech_only":true,"steps":[]})"},
        {"ugc first frame", [](ApiService& a) { return a.ugcFirstFrame("F", "m", "s", "v"); },
         "/api/v1/ai/ugc/first-frame", R"({"fusion_image_url":"F","model":"m","speech":"s","visual_prompt":"v"})"},
        {"ugc step", [](ApiService& a) { return a.ugcStep("F", "m", "s", 2, 3, "v"); }, "/api/v1/ai/ugc/step",
         R"({"model":"m","first_frame_url":"F","speech":"s","visual_prompt":"v","step_index":2,"step_total":3})"},
        {"ugc dub without langs", [](ApiService& a) { return a.ugcDub("", "s", "loop", "V", "", "W"); },
         "/api/v1/ai/ugc/dub", R"({"video_url":"V","voice_url":"W","speech":"s","sync_mode":"loop"})"},
        {"ugc dub with langs", [](ApiService& a) { return a.ugcDub("en", "s", "cut", "V", "zh", "W"); },
         "/api/v1/ai/ugc/dub",
         R"({"video_url":"V","voice_url":"W","speech":"s","sync_mode":"cut","lang":"en","voice_lang":"zh"})"},
        {"submit recharge", [](ApiService& a) { return a.submitRecharge(Json(99.5), Json(1000), "备注", "R-1"); },
         "/api/v1/billing/recharge-requests",
         R"({"credits_requested":1000,"amount_cny":99.5,"reference_no":"R-1","note":"备注"})"},
        {"cancel active jobs", [](ApiService& a) { return ignoreCount(a.cancelActiveJobs()); },
         "/api/v1/ai/jobs/cancel-active", ""},
    };
    // The vector is static, so references to its entries stay valid, and an index means the same
    // case in the data slot and in the test.
    return cases;
}

// Reduces the outcome of a call to a text. A plain Failure gives its bare message, the two special
// kinds get a prefix, and an HTTP failure without a status reads "HttpFailure:0". The special
// kinds must be caught first, or one derived from Failure would end in the last clause and lose
// its prefix.
template <typename T> QString failureTextOf(QCoro::Task<T>&& task)
{
    try {
        testing::await(std::move(task));
    } catch (const TypeFailure& failure) {
        return QStringLiteral("TypeFailure:") + failure.message();
    } catch (const HttpFailure& failure) {
        return QStringLiteral("HttpFailure:") + QString::number(failure.status().value_or(0));
    } catch (const Failure& failure) {
        return failure.message();
    }
    // A call that succeeds yields this text, which matches no expected failure, so the test fails
    // where it should have seen one.
    return QStringLiteral("no failure");
}

}  // namespace

class TestApiService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The server has to exist first, because its address feeds both the configuration and the
        // client.
        m_server = std::make_unique<FakeCloudServer>();
        // resolveMediaUrl() is static and cannot ask the client for an address. The override makes
        // it resolve server paths against the fake server too.
        AppConfig::overrideApiBaseForTesting(m_server->url());
        m_client = std::make_shared<HttpClient>(m_server->url());
        m_api = std::make_unique<ApiService>(m_client);
    }
    void cleanup()
    {
        // Tears down in reverse order, so the service and client are released before the server
        // they talk to.
        m_api.reset();
        m_client.reset();
        m_server.reset();
        // Drops the override, so the address of a server that is gone does not leak into later
        // code.
        AppConfig::overrideApiBaseForTesting(std::nullopt);
    }

    void requestBodies_data()
    {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < bodyCases().size(); ++i) {
            // Only the index goes into the row; the test fetches the case, with its callable, from
            // bodyCases().
            QTest::newRow(bodyCases()[i].name) << int(i);
        }
    }
    void requestBodies()
    {
        QFETCH(int, index);
        const BodyCase& c = bodyCases()[size_t(index)];
        // One answer serves all cases. It is a JSON object, which even the calls that return no
        // job accept.
        m_server->on("POST", c.path, FakeAnswer::json(Json{{"id", "j1"}, {"status", "queued"}}));
        testing::await(c.call(*m_api));
        // Exactly one request: neither a retry nor a preparatory call may slip in.
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->last().method, QStringLiteral("POST"));
        QCOMPARE(m_server->last().path, QString::fromLatin1(c.path));
        QCOMPARE(m_server->last().body, c.body);
    }

    void submitAnswerBecomesJob_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("record");
        QTest::newRow("job object") << QByteArray(R"({"ok":true,"job":{"id":"j1","status":"queued"}})")
                                    << QByteArray(R"({"id":"j1","status":"queued"})");
        QTest::newRow("top level") << QByteArray(R"({"id":"j2","status":"running","x":1})")
                                   << QByteArray(R"({"id":"j2","status":"running","x":1})");
        // A "job" that is no object is ignored, and the whole answer is taken as the record, just
        // as when the key is absent.
        QTest::newRow("job is text") << QByteArray(R"({"job":"j3","id":"j3"})")
                                     << QByteArray(R"({"job":"j3","id":"j3"})");
    }
    void submitAnswerBecomesJob()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, record);
        m_server->on("POST", "/api/v1/ai/txt2img", FakeAnswer::text(answer, 200, "application/json"));
        const Json job = testing::await(m_api->txt2img("1:1", "p", "1k"));
        QCOMPARE(json::dumpCompact(job), record);
    }

    void badAnswersFailClearly_data()
    {
        // Each body arrives with status 200, so the HTTP layer sees success and the service itself
        // has to refuse the content. "3" and "[1,2]" are valid JSON but not objects.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("list") << QByteArray("[1,2]") << QByteArray("application/json");
        QTest::newRow("number") << QByteArray("3") << QByteArray("application/json");
        QTest::newRow("plain text") << QByteArray("all good") << QByteArray("text/plain");
        QTest::newRow("html page") << QByteArray("<html><body>ok</body></html>") << QByteArray("text/html");
        QTest::newRow("broken json") << QByteArray("{\"id\": ") << QByteArray("application/json");
    }
    void badAnswersFailClearly()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        // Every path gets the same bad answer up front. An unregistered path would produce an
        // HttpFailure with 404 and hide what is tested here.
        for (const char* path : {"/api/v1/ai/txt2img", "/api/v1/upload/image", "/api/v1/ai/jobs/cancel-active",
                                 "/api/v1/billing/recharge-requests"}) {
            m_server->on("POST", path, FakeAnswer::text(body, 200, contentType));
        }
        for (const char* path : {"/api/v1/ai/jobs/j1", "/api/v1/billing/wallet", "/api/v1/billing/transactions"}) {
            m_server->on("GET", path, FakeAnswer::text(body, 200, contentType));
        }
        QVERIFY(failureTextOf(m_api->txt2img("1:1", "p", "1k")).startsWith("TypeFailure:"));
        QVERIFY(failureTextOf(m_api->getJob("j1")).startsWith("TypeFailure:"));
        QVERIFY(failureTextOf(m_api->cancelActiveJobs()).startsWith("TypeFailure:"));
        QVERIFY(failureTextOf(m_api->wallet()).startsWith("TypeFailure:"));
        QVERIFY(failureTextOf(m_api->transactions()).startsWith("TypeFailure:"));
        QVERIFY(failureTextOf(m_api->submitRecharge(Json(1), Json(1), "", "")).startsWith("TypeFailure:"));
        // The upload needs a real file, or it would fail before any answer is read. Closing it
        // first makes sure the bytes are on disk.
        QTemporaryDir dir;
        QFile file(dir.filePath("a.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("png");
        file.close();
        QVERIFY(failureTextOf(m_api->uploadImageFile(file.fileName())).startsWith("TypeFailure:"));
    }

    void jobReadNeedsJobObject()
    {
        // Reading a job is stricter than submitting one: a record at the top level is refused
        // here, while submitAnswerBecomesJob() accepts it. The second registration for the path
        // then replaces this answer.
        m_server->on("GET", "/api/v1/ai/jobs/abc", FakeAnswer::json(Json{{"id", "abc"}, {"status", "completed"}}));
        QVERIFY(failureTextOf(m_api->getJob("abc")).startsWith("TypeFailure:"));
        m_server->on("GET", "/api/v1/ai/jobs/abc",
                     FakeAnswer::json(Json{{"job", {{"id", "abc"}, {"status", "completed"}}}}));
        QCOMPARE(json::textOr(testing::await(m_api->getJob("abc")), "status"), QStringLiteral("completed"));
    }

    void waitReadsEveryFourSecondsUntilTimeout()
    {
        // Starts at a nonzero time, so code that measured from 0 instead of from the start of the
        // wait would time out at once.
        testing::FakeClock clock(1'000'000);
        QList<qint64> readAt;
        m_server->onHandler("GET", "/api/v1/ai/jobs/j9", [&](const testing::RecordedRequest&) {
            readAt.append(Clock::instance().nowMs() - 1'000'000);
            // The capital C is deliberate in effect: "Completed" does not match "completed", so
            // the job never counts as finished and the wait runs into its limit.
            return FakeAnswer::json(Json{{"job", {{"id", "j9"}, {"status", "Completed"}}}});
        });
        QCOMPARE(failureTextOf(m_api->waitJob("j9", 10'000)), QStringLiteral("job_timeout"));
        // With a limit of 10000 the reads fall at 0, 4000 and 8000; the next would come at 12000,
        // past the limit.
        QCOMPARE(readAt, (QList<qint64>{0, 4000, 8000}));
        // The wait reports its timeout as a plain Failure with this text, and looksStuck() depends
        // on exactly that text.
        const Failure timeout(QStringLiteral("job_timeout"));
        QVERIFY(ApiErrors::looksStuck(timeout));
    }

    void waitEndsWhenFinished_data()
    {
        QTest::addColumn<QString>("finalStatus");
        QTest::newRow("completed") << "completed";
        QTest::newRow("failed") << "failed";
    }
    void waitEndsWhenFinished()
    {
        QFETCH(QString, finalStatus);
        testing::FakeClock clock;
        // The first answer lacks a status and the second is queued; both mean keep waiting. The
        // third ends the wait.
        m_server->onSequence("GET", "/api/v1/ai/jobs/j1",
                             {FakeAnswer::json(Json{{"job", {{"id", "j1"}}}}),
                              FakeAnswer::json(Json{{"job", {{"id", "j1"}, {"status", "queued"}}}}),
                              FakeAnswer::json(Json{{"job", {{"id", "j1"}, {"status", json::toStd(finalStatus)}}}})});
        // A failed job is returned like a completed one, not thrown, so callers have to look at
        // the status themselves.
        const Json job = testing::await(m_api->waitJob("j1"));
        QCOMPARE(json::textOr(job, "status"), finalStatus);
        // Three reads need two pauses: none before the first read and none after the last.
        QCOMPARE(clock.delays(), (QList<qint64>{4000, 4000}));
    }

    void waitWithoutTimeLeftReadsNothing()
    {
        testing::FakeClock clock;
        // The limit is checked before the first read, so 0 or a negative limit times out without a
        // request.
        QCOMPARE(failureTextOf(m_api->waitJob("j1", 0)), QStringLiteral("job_timeout"));
        QCOMPARE(failureTextOf(m_api->waitJob("j1", -5)), QStringLiteral("job_timeout"));
        QCOMPARE(m_server->requests().size(), 0);
    }

    void waitStopsAtFailedRead()
    {
        testing::FakeClock clock;
        // No answer is registered for this job, so the server replies 404. The wait passes that
        // failure on at once and does not try again.
        QCOMPARE(failureTextOf(m_api->waitJob("gone")), QStringLiteral("HttpFailure:404"));
        QCOMPARE(m_server->requests().size(), 1);
    }

    void cancelCount_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<qint64>("count");
        // Fractions are cut towards zero: 2.9 becomes 2 and -2.5 becomes -2, where rounding down
        // would give -3.
        QTest::newRow("fraction") << QByteArray(R"({"count":2.9})") << qint64(2);
        QTest::newRow("negative fraction") << QByteArray(R"({"count":-2.5})") << qint64(-2);
        // A numeric count wins over the list, which would have given 1.
        QTest::newRow("integer") << QByteArray(R"({"count":4,"cancelled":[1]})") << qint64(4);
        QTest::newRow("cancelled list") << QByteArray(R"({"cancelled":["a","b","c"]})") << qint64(3);
        // A number in quotes is not converted; with no list to count either, the result is 0.
        QTest::newRow("count text") << QByteArray(R"({"count":"5"})") << qint64(0);
        QTest::newRow("empty") << QByteArray("{}") << qint64(0);
        // Values outside the qint64 range are clamped to its ends, because converting such a
        // double directly is undefined behaviour in C++.
        QTest::newRow("huge fraction") << QByteArray(R"({"count":1e30})") << std::numeric_limits<qint64>::max();
        QTest::newRow("huge negative") << QByteArray(R"({"count":-1e30})") << std::numeric_limits<qint64>::min();
        // This is 2^63, one more than the largest qint64. It is a whole number that fits an
        // unsigned 64-bit type, so it needs the clamp as well as the fractions do.
        QTest::newRow("just past 63 bits")
            << QByteArray(R"({"count":9223372036854775808})") << std::numeric_limits<qint64>::max();
    }
    void cancelCount()
    {
        QFETCH(QByteArray, answer);
        QFETCH(qint64, count);
        m_server->on("POST", "/api/v1/ai/jobs/cancel-active", FakeAnswer::text(answer, 200, "application/json"));
        QCOMPARE(testing::await(m_api->cancelActiveJobs()), count);
    }

    void resolveMediaUrl_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("web") << "https://cdn.example/x.png"
                             << "https://cdn.example/x.png";
        QTest::newRow("http") << "http://h/x.png"
                              << "http://h/x.png";
        QTest::newRow("server path") << "/media/x.png"
                                     << "BASE/media/x.png";
        // Without a leading slash the path is left as it is, not joined to the base.
        QTest::newRow("relative") << "media/x.png"
                                  << "media/x.png";
    }
    void resolveMediaUrl()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // The server's address is known only at run time, so the rows write BASE for it.
        expected.replace("BASE", m_server->url());
        QCOMPARE(ApiService::resolveMediaUrl(path), expected);
        QCOMPARE(ApiService::resolveMediaUrl(std::nullopt), QString());
    }

    void ensureRemoteOfWebAndServerPathsUploadsNothing()
    {
        QCOMPARE(testing::await(m_api->ensureRemoteImage("https://x/y.png")), QStringLiteral("https://x/y.png"));
        // No such local file exists, so the leading slash makes it a server path, which only needs
        // the base in front.
        QCOMPARE(testing::await(m_api->ensureRemoteVideo("/media/v.mp4")), m_server->url() + "/media/v.mp4");
        QCOMPARE(m_server->requests().size(), 0);
    }

    void ensureRemoteOfMissingFileSendsNothing()
    {
        // Absolute local paths start with "/" here too: a missing one counts as a server path.
        QCOMPARE(failureTextOf(m_api->ensureRemoteImage("relative/missing.png")),
                 QStringLiteral("文件不存在: relative/missing.png"));
        // Has no leading slash, so it cannot pass for a server path and must be reported as
        // missing.
        QCOMPARE(failureTextOf(m_api->ensureRemoteAudio("C:\\Users\\a\\v.mp3")),
                 QStringLiteral("文件不存在: C:\\Users\\a\\v.mp3"));
        // A folder is no file to upload.
        QTemporaryDir folder(QStringLiteral("media-folder-XXXXXX"));
        QVERIFY(folder.isValid());
        // The folder's absolute path could start with "/" and be mistaken for a server path. The
        // relative form leads to the file check, which has to reject a folder although it exists.
        const QString relative = QDir::current().relativeFilePath(folder.path());
        QCOMPARE(failureTextOf(m_api->ensureRemoteImage(relative)), QStringLiteral("文件不存在: ") + relative);
        QCOMPARE(m_server->requests().size(), 0);
    }

    void ensureRemoteUploadsLocalFiles_data()
    {
        // Kinds are 0 for image, 1 for video and 2 for audio. An expected text starting with "!"
        // is a failure message.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("uploadPath");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("image absolute") << 0 << "/api/v1/upload/image"
                                        << QByteArray("{\"absolute_url\":\"https://cdn/a.png\",\"url\":\"/u/a.png\"}")
                                        << "https://cdn/a.png";
        // An empty absolute_url counts as absent, so url is used and, being a server path, gets
        // the base in front.
        QTest::newRow("image url") << 0 << "/api/v1/upload/image"
                                   << QByteArray(R"({"absolute_url":"","url":"/u/a.png"})") << "BASE/u/a.png";
        QTest::newRow("image nothing") << 0 << "/api/v1/upload/image" << QByteArray(R"({})") << "!上传失败";
        QTest::newRow("video empty url") << 1 << "/api/v1/upload/video" << QByteArray(R"({"url":""})")
                                         << "!视频上传失败";
        QTest::newRow("audio url") << 2 << "/api/v1/upload/audio" << QByteArray("{\"url\":\"https://a/v.mp3\"}")
                                   << "https://a/v.mp3";
        // A null address is treated like a missing one, and each kind has its own failure message.
        QTest::newRow("audio null") << 2 << "/api/v1/upload/audio" << QByteArray(R"({"absolute_url":null})")
                                    << "!音频上传失败";
    }
    void ensureRemoteUploadsLocalFiles()
    {
        QFETCH(int, kind);
        QFETCH(QString, uploadPath);
        QFETCH(QByteArray, answer);
        QFETCH(QString, expected);
        expected.replace("BASE", m_server->url());
        QTemporaryDir dir;
        // The temporary path may itself start with "/". It must still be uploaded, so an existing
        // file takes precedence over the server path rule.
        const QString path = dir.filePath(kind == 0 ? "a.png" : kind == 1 ? "v.mp4" : "v.mp3");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("media bytes");
        file.close();
        m_server->on("POST", uploadPath, FakeAnswer::text(answer, 200, "application/json"));
        // Wrapped in a lambda so that the branches below can start the upload in one place each,
        // after the answer is registered.
        auto call = [&]() -> QCoro::Task<QString> {
            if (kind == 0) {
                return m_api->ensureRemoteImage(path);
            }
            return kind == 1 ? m_api->ensureRemoteVideo(path) : m_api->ensureRemoteAudio(path);
        };
        if (expected.startsWith('!')) {
            QCOMPARE(failureTextOf(call()), expected.mid(1));
        } else {
            QCOMPARE(testing::await(call()), expected);
        }
        // Checked for the failing rows too: there the upload did go out, and only the answer
        // lacked an address.
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->last().parts.size(), 1);
        QCOMPARE(m_server->last().parts[0].name, QStringLiteral("file"));
        QCOMPARE(m_server->last().parts[0].data, QByteArray("media bytes"));
        QCOMPARE(m_server->last().parts[0].contentType, QByteArray(kind == 0   ? "image/png"
                                                                   : kind == 1 ? "video/mp4"
                                                                               : "audio/mpeg"));
    }

    void listsOfBilling_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("items");
        // A missing or null list reads as empty, so callers can loop over the result without a
        // check; any other type is refused.
        QTest::newRow("absent") << QByteArray("{}") << QByteArray("[]");
        QTest::newRow("null") << QByteArray(R"({"items":null})") << QByteArray("[]");
        QTest::newRow("list") << QByteArray(R"({"items":[{"id":1}]})") << QByteArray(R"([{"id":1}])");
        QTest::newRow("text") << QByteArray(R"({"items":"x"})") << QByteArray("TypeFailure");
    }
    void listsOfBilling()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, items);
        m_server->on("GET", "/api/v1/billing/transactions", FakeAnswer::text(answer, 200, "application/json"));
        m_server->on("GET", "/api/v1/billing/recharge-requests", FakeAnswer::text(answer, 200, "application/json"));
        // This word is not valid JSON, so it cannot be confused with a real list dump.
        if (items == "TypeFailure") {
            QVERIFY(failureTextOf(m_api->transactions()).startsWith("TypeFailure:"));
            QVERIFY(failureTextOf(m_api->myRecharges()).startsWith("TypeFailure:"));
            return;
        }
        QCOMPARE(json::dumpCompact(testing::await(m_api->transactions())), items);
        QCOMPARE(json::dumpCompact(testing::await(m_api->myRecharges())), items);
    }

    void transportFailuresGetFriendlyMessages()
    {
        // A client of its own, so the one shared with m_api keeps its address and options for the
        // steps below.
        HttpClient refusedClient(FakeCloudServer::refusedUrl());
        refusedClient.setOptions({2000, 2000});
        try {
            testing::await(refusedClient.post("/api/v1/ai/txt2img", Json::object()));
            // QFAIL records the failure and returns from the slot, so a call that unexpectedly
            // succeeds cannot pass unnoticed.
            QFAIL("expected a failure");
        } catch (const HttpFailure& failure) {
            QCOMPARE(ApiErrors::friendly(failure), QStringLiteral("无法连接服务器，请确认平台已启动后再试。\n接口：") +
                                                       refusedClient.baseUrl() + "/api/v1/ai/txt2img");
        }
        m_server->on("POST", "/api/v1/ai/txt2img", FakeAnswer::neverAnswers());
        // Changing the shared client also affects m_api. The low second value makes the unanswered
        // request end soon, as a receive timeout.
        m_client->setOptions({2000, 200});
        try {
            testing::await(m_api->txt2img("1:1", "p", "1k"));
            QFAIL("expected a failure");
        } catch (const HttpFailure& failure) {
            QCOMPARE(failure.kind(), HttpFailure::Kind::ReceiveTimeout);
            // Only the address line is checked, which leaves the wording of the timeout sentence
            // free to change.
            QVERIFY(ApiErrors::friendly(failure).endsWith("\n接口：" + m_server->url() + "/api/v1/ai/txt2img"));
        }
        // Replaces the silent answer on the same path. The HTML body must not show up, so the
        // message is just the status and the address.
        m_server->on("POST", "/api/v1/ai/txt2img", FakeAnswer::html(502));
        try {
            testing::await(m_api->txt2img("1:1", "p", "1k"));
            QFAIL("expected a failure");
        } catch (const HttpFailure& failure) {
            QCOMPARE(ApiErrors::friendly(failure),
                     QStringLiteral("HTTP 502\n接口：") + m_server->url() + "/api/v1/ai/txt2img");
        }
    }

private:
    // Declared in the order of creation, so destruction without cleanup() would also release the
    // service first and the server last.
    std::unique_ptr<FakeCloudServer> m_server;
    // Kept here as well as handed to the service, so that a test can change the options of the
    // client in use.
    std::shared_ptr<HttpClient> m_client;
    std::unique_ptr<ApiService> m_api;
};

// Supplies the QCoreApplication whose event loop Qt networking needs to make progress.
QTEST_GUILESS_MAIN(TestApiService)
#include "test_api_service.moc"
