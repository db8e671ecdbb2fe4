/*
 * Checks the user-facing text that ApiErrors makes from exceptions, and how it sorts them into
 * rate limit, busy and stuck. Table rows describe a failure as a short spec string, makeFailure()
 * turns the spec into an exception object, and the test slot hands that object to ApiErrors and
 * compares the result. Failures that carry an HTTP request can gain a second line naming the
 * address, while plain ones have no address to name. Later slots feed finished messages back into
 * the classifiers and pass in exceptions of foreign types. No request is sent; the HTTP failures
 * are built in memory.
 */
#include "core/failures.h"
#include "core/http_client.h"
#include "utils/api_errors.h"

#include <QTest>

#include <memory>

namespace {

// Must stay equal to the base plus path used in makeFailure(), so that the fake request describes
// one address whichever of its parts are read.
const QString kUrl = QStringLiteral("http://127.0.0.1:8100/api/v1/ai/txt2img");
// Relies on kUrl being initialised first, which holds because both constants live in one file and
// kUrl stands above.
const QString kSuffix = QStringLiteral("\n接口：") + kUrl;

// "plain:<message>", "type:<message>", "http:<status>:<body>" (status -1 = no answer; a
// body starting with "{" is JSON, anything else is text), "transport:<message>".
std::unique_ptr<std::exception> makeFailure(const QString& spec)
{
    const QString kind = spec.section(':', 0, 0);
    // Keeps everything after the first colon, later colons included: "plain:SocketException: reset
    // by peer" yields "SocketException: reset by peer", and JSON bodies stay whole.
    const QString rest = spec.section(':', 1);
    if (kind == QLatin1String("plain")) {
        return std::make_unique<Failure>(rest);
    }
    if (kind == QLatin1String("type")) {
        return std::make_unique<TypeFailure>(rest);
    }
    const HttpRequestInfo request{"POST", kUrl, "http://127.0.0.1:8100", "/api/v1/ai/txt2img"};
    if (kind == QLatin1String("transport")) {
        return std::make_unique<HttpFailure>(HttpFailure::Kind::ConnectionError, request, std::nullopt, rest);
    }
    // Has neither status nor message, so the address is all that is left to show.
    if (kind == QLatin1String("unknown")) {
        return std::make_unique<HttpFailure>(HttpFailure::Kind::Unknown, request, std::nullopt, QString());
    }
    // For "http:418:busy" the rest is "418:busy", which splits into status 418 and body "busy".
    // The body again keeps its own colons.
    const int status = rest.section(':', 0, 0).toInt();
    const QString bodyText = rest.section(':', 1);
    // A body that starts with "{" has to be valid JSON, because parse() throws on anything else.
    // Other text becomes a JSON string with its blanks kept, which the "text body" row depends on.
    Json body = bodyText.startsWith('{') ? Json::parse(bodyText.toStdString()) : Json(bodyText.toStdString());
    // "http:429:" ends in an empty text. Without this step the body would be an empty JSON string,
    // not null, and the bare status rows would test a different answer.
    if (bodyText.isEmpty()) {
        body = nullptr;
    }
    return std::make_unique<HttpFailure>(HttpFailure::fromStatus(request, HttpAnswer{status, body}));
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself: it fills
// the rows, and the slot without that ending then runs once per row.
class TestApiErrors : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void friendly_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("expected");
        const QString busy = QStringLiteral(
            "当前仍有进行中的 AI 任务。若界面已不在生成、任务实际已挂掉，请点「取消卡住的任务」后重试。");
        QTest::newRow("rate limit status") << "http:429:" << QStringLiteral("请求过于频繁，请稍后再试。") + kSuffix;
        QTest::newRow("rate limit words") << "plain:Too Many Requests"
                                          << "请求过于频繁，请稍后再试。";
        // Digits inside a longer number must not count: 4291 contains 429, yet the text comes back
        // unchanged.
        QTest::newRow("4291 is no rate limit") << "plain:file_4291.png broken"
                                               << "file_4291.png broken";
        // The code in the body outranks the status. A bare 401 means an expired login, but here
        // the user typed a wrong password, and this answer is shown without the address line.
        QTest::newRow("credentials before 401") << R"(http:401:{"error":"invalid_credentials"})"
                                                << "邮箱或密码错误，请重试。";
        QTest::newRow("already registered") << "plain:email_already_registered"
                                            << "该邮箱已注册，请直接登录。";
        // The wording is found in "message" although "detail" is present too, and the expected
        // text again has no address line.
        QTest::newRow("min 6") << R"(http:422:{"detail":"x","message":"Password min 6 chars"})"
                               << "请填写有效邮箱，且密码至少 6 位。";
        QTest::newRow("connection refused")
            << "transport:Connection refused" << QStringLiteral("无法连接服务器，请确认平台已启动后再试。") + kSuffix;
        QTest::newRow("host lookup") << "plain:Failed host lookup: 'x'"
                                     << "无法连接服务器，请确认平台已启动后再试。";
        const QString offline = QStringLiteral("无法连接服务器，请确认平台已启动后再试。");
        const QString signIn = QStringLiteral("未登录或登录已过期，请重新登录后再试。");
        QTest::newRow("socketexception") << "plain:SocketException: reset by peer" << offline;
        QTest::newRow("network is unreachable") << "plain:Network is unreachable" << offline;
        QTest::newRow("unauthorized") << "plain:Unauthorized" << signIn;
        QTest::newRow("invalid_token") << "plain:invalid_token" << signIn;
        QTest::newRow("本地素材无法被") << "plain:本地素材无法被服务器读取"
                                        << "素材链接已失效，请重新选择图片后再试。";
        QTest::newRow("请等待当前任务") << "plain:请等待当前任务完成后再提交" << busy;
        // A plain failure has no status, so "HTTP 401" must be recognised in the words. The result
        // equals that of a real 401 except for the missing address line.
        QTest::newRow("text http 401") << "plain:proxy said HTTP 401" << signIn;
        QTest::newRow("text http 402") << "plain:proxy said HTTP 402"
                                       << "积分不足，请先充值。";
        QTest::newRow("text http 404") << "plain:proxy said HTTP 404"
                                       << "服务接口不可用（可能平台未更新或未重启）。请重启 corvanta-platform 后再试。";
        QTest::newRow("text http 409") << "plain:proxy said HTTP 409" << busy;
        QTest::newRow("text http 500") << "plain:proxy said HTTP 500"
                                       << "服务器处理失败，请稍后重试。";
        // Same sentence as the plain busy rows, now with the address, because this failure knows
        // its request.
        QTest::newRow("409 empty body") << "http:409:" << busy + kSuffix;
        QTest::newRow("user_busy text") << "plain:user_busy" << busy;
        QTest::newRow("job_timeout plain") << "plain:job_timeout"
                                           << "等待结果超时。服务器任务可能仍占用名额，请点「取消卡住的任务」后重试。";
        QTest::newRow("404") << "http:404:"
                             << QStringLiteral(
                                    "服务接口不可用（可能平台未更新或未重启）。请重启 corvanta-platform 后再试。") +
                                    kSuffix;
        QTest::newRow("404 word") << "plain:got 404 here"
                                  << "服务接口不可用（可能平台未更新或未重启）。请重启 corvanta-platform 后再试。";
        // Only a 404 standing alone: not inside a longer number or name.
        QTest::newRow("404 inside a number") << "plain:order 14040 failed"
                                             << "order 14040 failed";
        QTest::newRow("404 after a digit") << "plain:code 1404"
                                           << "code 1404";
        QTest::newRow("404 after an underscore") << "plain:err_404 seen"
                                                 << "err_404 seen";
        QTest::newRow("404 before a letter") << "plain:404x seen"
                                             << "404x seen";
        // A dash before and a full stop after still leave 404 standing alone, whereas the digit,
        // letter and underscore in the rows above do not.
        QTest::newRow("404 after a dash")
            << "plain:status-404."
            << "服务接口不可用（可能平台未更新或未重启）。请重启 corvanta-platform 后再试。";
        QTest::newRow("401") << "http:401:" << QStringLiteral("未登录或登录已过期，请重新登录后再试。") + kSuffix;
        // Unlike the bare 401 and 404, a 402 is shown without the address.
        QTest::newRow("402") << "http:402:"
                             << "积分不足，请先充值。";
        QTest::newRow("insufficient") << "plain:insufficient credits"
                                      << "积分不足，请先充值。";
        // For a 500 the code "E1" and message "boom" are dropped in favour of the general
        // sentence. The 418 rows below show the details because no special sentence applies to
        // them.
        QTest::newRow("500 with code") << R"(http:500:{"code":"E1","message":"boom"})"
                                       << QStringLiteral("服务器处理失败，请稍后重试。") + kSuffix;
        QTest::newRow("local media") << "plain:找不到文件 a.png"
                                     << "素材链接已失效，请重新选择图片后再试。";
        QTest::newRow("html in message") << "plain:<html><body>bad</body></html>"
                                         << "请求失败，请稍后重试。";
        // Markup must never reach the user, so only the status remains of an HTML body. The row
        // above has no status to fall back on and gets a general sentence.
        QTest::newRow("html page 502") << "http:502:<!DOCTYPE html><html><body>Bad Gateway</body></html>"
                                       << QStringLiteral("HTTP 502") + kSuffix;
        // The text "null" counts as no code; otherwise the result would read "null: teapot".
        QTest::newRow("code null") << R"(http:418:{"code":"null","msg":"teapot"})"
                                   << QStringLiteral("HTTP 418：teapot") + kSuffix;
        // An "error" key that is present but empty still wins over "message", so "m" is not shown.
        QTest::newRow("empty error hides message")
            << R"(http:418:{"error":"","message":"m"})" << QStringLiteral("HTTP 418") + kSuffix;
        QTest::newRow("code and message")
            << R"(http:418:{"code":"C","error":"e"})" << QStringLiteral("HTTP 418：C: e") + kSuffix;
        QTest::newRow("text body") << "http:418:  busy day  " << QStringLiteral("HTTP 418：busy day") + kSuffix;
        QTest::newRow("failed job text") << "plain:generation failed"
                                         << "generation failed";
        QTest::newRow("type failure") << "type:bad shape"
                                      << "TypeError: bad shape";
        // The result is the address line alone, line break included, since there is no message to
        // put in front.
        QTest::newRow("unknown without message") << "unknown:" << QStringLiteral("") + kSuffix;
        // 300 characters are cut to the first 180, and the ellipsis is added on top, which makes
        // 181.
        QTest::newRow("long message") << "plain:" + QString(300, 'x') << QString(180, 'x') + QStringLiteral("…");
    }
    void friendly()
    {
        QFETCH(QString, failure);
        QFETCH(QString, expected);
        const auto error = makeFailure(failure);
        // The static type here is std::exception, so the address line and the "TypeError: " prefix
        // can appear only if friendly() looks at the object's real type.
        QCOMPARE(ApiErrors::friendly(*error), expected);
    }

    void endpoint_data()
    {
        QTest::addColumn<QString>("fullUrl");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("full address") << kUrl << "http://b"
                                      << "/p" << kUrl;
        // A full address of just "/" counts as not given, so base and path are joined instead.
        QTest::newRow("full address is /") << "/"
                                           << "http://b"
                                           << "/p"
                                           << "http://b/p";
        // "NONE" is this table's mark for a message without any address line.
        QTest::newRow("nothing") << ""
                                 << ""
                                 << ""
                                 << "NONE";
        QTest::newRow("web path") << ""
                                  << "http://b"
                                  << "https://cdn/x"
                                  << "https://cdn/x";
        QTest::newRow("http path") << ""
                                   << ""
                                   << "http://cdn/x"
                                   << "http://cdn/x";
        // This row and the next three cover each slash combination: exactly one slash must end up
        // between base and path.
        QTest::newRow("both slashes") << ""
                                      << "http://b/"
                                      << "/p"
                                      << "http://b/p";
        QTest::newRow("no slashes") << ""
                                    << "http://b"
                                    << "p"
                                    << "http://b/p";
        QTest::newRow("base slash only") << ""
                                         << "http://b/"
                                         << "p"
                                         << "http://b/p";
        QTest::newRow("path slash only") << ""
                                         << "http://b"
                                         << "/p"
                                         << "http://b/p";
        QTest::newRow("empty path") << ""
                                    << "http://b"
                                    << ""
                                    << "http://b";
        // The slash is added even without a base, so "p" is shown as "/p".
        QTest::newRow("empty base") << ""
                                    << ""
                                    << "p"
                                    << "/p";
    }
    void endpoint()
    {
        QFETCH(QString, fullUrl);
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // A connection failure names the address it tried.
        const HttpFailure failure(HttpFailure::Kind::ConnectionError, HttpRequestInfo{"GET", fullUrl, base, path},
                                  std::nullopt, QStringLiteral("down"));
        const QString shown = ApiErrors::friendly(failure);
        const qsizetype suffix = shown.indexOf(QStringLiteral("\n接口："));
        // The marker is four UTF-16 units long: the line break, two characters and the wide colon.
        // Skipping 4 leaves the bare address.
        QCOMPARE(suffix < 0 ? QStringLiteral("NONE") : shown.mid(suffix + 4), expected);
    }

    void classifiers_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("rateLimit");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("stuck");
        QTest::newRow("429") << "http:429:" << true << false << false;
        QTest::newRow("throttled") << "plain:request throttled" << true << false << false;
        QTest::newRow("限流") << "plain:触发限流" << true << false << false;
        QTest::newRow("4291") << "plain:a4291" << false << false << false;
        // Each busy row is also stuck, but not the reverse: a timed-out job is stuck without being
        // busy.
        QTest::newRow("409") << "http:409:" << false << true << true;
        QTest::newRow("busy text") << "plain:请等待当前任务完成" << false << true << true;
        QTest::newRow("job_timeout") << "plain:job_timeout" << false << false << true;
        QTest::newRow("401") << "http:401:" << false << false << false;
    }
    void classifiers()
    {
        QFETCH(QString, failure);
        QFETCH(bool, rateLimit);
        QFETCH(bool, busy);
        QFETCH(bool, stuck);
        const auto error = makeFailure(failure);
        QCOMPARE(ApiErrors::isRateLimit(*error), rateLimit);
        QCOMPARE(ApiErrors::isUserBusy(*error), busy);
        QCOMPARE(ApiErrors::looksStuck(*error), stuck);
    }

    void shownMessagesStillClassify()
    {
        // The QString overloads have to recognise text that friendly() has already translated.
        // Rewording a busy or timeout sentence without adapting them breaks this round trip.
        const QString busyMessage = ApiErrors::friendly(*makeFailure("http:409:"));
        const QString timeoutMessage = ApiErrors::friendly(*makeFailure("plain:job_timeout"));
        const QString loginMessage = ApiErrors::friendly(*makeFailure("http:401:"));
        QVERIFY(ApiErrors::looksStuck(busyMessage));
        QVERIFY(ApiErrors::isUserBusy(busyMessage));
        QVERIFY(ApiErrors::looksStuck(timeoutMessage));
        QVERIFY(!ApiErrors::looksStuck(loginMessage));
        QVERIFY(ApiErrors::looksStuck(QStringLiteral("进行中：1")));
    }

    void anyExceptionGetsAMessage()
    {
        const std::runtime_error foreign("Exception: something odd");
        QCOMPARE(ApiErrors::friendly(foreign), QStringLiteral("something odd"));
        // An exception that is no std::exception, here an int, still gets a text.
        QCOMPARE(ApiErrors::friendly(std::make_exception_ptr(42)), QStringLiteral("unknown error"));
        // An empty request offers no address, so the result is fully empty, unlike the "unknown
        // without message" row.
        const HttpFailure prefixed(HttpFailure::Kind::Unknown, {}, std::nullopt, QString());
        QCOMPARE(ApiErrors::friendly(prefixed), QString());
    }
};

// Starts a QCoreApplication without any GUI, so the tests also run on machines without a display.
QTEST_GUILESS_MAIN(TestApiErrors)
#include "test_api_errors.moc"
