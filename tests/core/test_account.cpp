/*
 * Checks signing in, registering, restoring and signing out against a fake cloud server. A test
 * sets the stored values and the server's answers, reads a provider from the container and awaits
 * its calls, then compares the notifier's state, the stored token and email, and the requests
 * received. What a restore needs must be in place before authUserProvider is first read, because
 * creating the notifier starts it.
 */
#include "core/failures.h"
#include "core/http_client.h"
#include "core/local_prefs.h"
#include "services/auth_service.h"
#include "services/auth_user_notifier.h"
#include "support/cloud_fixture.h"
#include "support/coro_test.h"
#include "support/temp_data_root.h"
#include "utils/api_errors.h"

#include "app/app_router.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

using testing::FakeAnswer;

namespace {

// Goes past LocalPrefs to the settings themselves. An invalid QVariant means the key is absent,
// which a stored empty text would not give.
QVariant storedEmail()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Corvanta", "Corvanta");
    return settings.value(LocalPrefs::kEmailKey);
}

QString settingsFile()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Corvanta", "Corvanta");
    return settings.fileName();
}

Json okLogin(const char* token, const char* email)
{
    Json answer = Json::object();
    answer["ok"] = true;
    // A null token leaves the key out altogether instead of sending a JSON null.
    if (token) {
        answer["token"] = token;
    }
    answer["user"] = Json{{"id", 7}, {"email", email}, {"credits", "12"}};
    return answer;
}

// Awaits the task and turns its outcome into text to compare. The handlers are tried from top to
// bottom, so Failure stands last and cannot take what an earlier one names. An exception of
// another type goes through to the test.
template <typename T> QString failureOf(QCoro::Task<T>&& task)
{
    try {
        testing::await(std::move(task));
    } catch (const TypeFailure& failure) {
        return QStringLiteral("TypeFailure");
    } catch (const HttpFailure& failure) {
        return ApiErrors::friendly(failure);
    } catch (const Failure& failure) {
        return failure.message();
    }
    return QStringLiteral("no failure");
}

}  // namespace

class TestAccount : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Each test gets its own data root and server, and clearAuth() makes it start without a
        // token or email.
        m_home = std::make_unique<testing::TempDataRoot>();
        m_cloud = std::make_unique<testing::CloudFixture>();
        testing::await(LocalPrefs::clearAuth());
        // Tests send this request to see which authorization the client attaches at that moment.
        m_server().on("GET", "/api/v1/probe", FakeAnswer::json(Json::object()));
    }
    void cleanup()
    {
        // The reverse order of init(), so the data root outlives the cloud fixture.
        m_cloud.reset();
        m_home.reset();
    }

    void clearAuthTwiceSucceeds()
    {
        testing::await(LocalPrefs::setToken("t"));
        testing::await(LocalPrefs::setEmail("a@b.c"));
        testing::await(LocalPrefs::clearAuth());
        // The second call finds nothing left to remove and still has to succeed.
        testing::await(LocalPrefs::clearAuth());
        QCOMPARE(testing::await(LocalPrefs::getToken()), std::optional<QString>());
        QVERIFY(!storedEmail().isValid());
    }

    void loginStoresTokenThenEmailThenSignsIn()
    {
        m_server().on("POST", "/api/v1/auth/login", FakeAnswer::json(okLogin("tok-1", "u@x.cn")));
        auto& notifier = container().read(authUserProvider);
        QVERIFY(!notifier.state());
        HttpClient& client = container().read(apiClientProvider);
        QVariant emailAtChange;
        std::vector<QCoro::Task<HttpAnswer>> probes;
        // Samples at the very moment of the change: the email must already be stored, and a
        // request sent from here must already carry the new token.
        connect(&notifier, &AuthUserNotifier::stateChanged, this, [&] {
            emailAtChange = storedEmail();
            probes.push_back(client.get("/api/v1/probe"));
        });
        testing::await(notifier.login("u@x.cn", " pw "));
        QCOMPARE(notifier.state()->email, QStringLiteral("u@x.cn"));
        QCOMPARE(emailAtChange.toString(), QStringLiteral("u@x.cn"));
        QVERIFY(m_server().waitForRequests(2));
        const auto login = m_server().requestsTo("POST", "/api/v1/auth/login");
        QCOMPARE(login.size(), 1);
        // The spaces around the password must reach the server untrimmed.
        QCOMPARE(login[0].body, QByteArray(R"({"email":"u@x.cn","password":" pw "})"));
        QVERIFY(!login[0].hasHeader("authorization"));
        const auto probe = m_server().requestsTo("GET", "/api/v1/probe");
        QCOMPARE(probe.size(), 1);
        QCOMPARE(probe[0].header("authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(testing::await(LocalPrefs::getToken()), std::optional<QString>("tok-1"));

        // The token lives in the secret store only.
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("tok-1"));
    }

    void loginStoresTheTokenBeforeTheEmail()
    {
        // A preference file that cannot be written: the token must already be stored.
        const QString settings = settingsFile();
        // A directory at the settings file's path cannot be opened for writing, so saving the
        // email fails. With the order reversed, that failure would come before the token was
        // stored, and the check for tok-2 would find nothing.
        QVERIFY(QDir().mkpath(settings));
        m_server().on("POST", "/api/v1/auth/login", FakeAnswer::json(okLogin("tok-2", "w@x.cn")));
        auto& notifier = container().read(authUserProvider);
        QCOMPARE(failureOf(notifier.login("w@x.cn", "pw")), QStringLiteral("preferences could not be written"));
        QCOMPARE(testing::await(LocalPrefs::getToken()), std::optional<QString>("tok-2"));
        QVERIFY(!notifier.state());
        QVERIFY(QDir().rmdir(settings));
    }

    void loginWithoutTokenRemovesStoredToken()
    {
        // A token from an earlier sign-in must not outlive a login answered without one, or later
        // requests would still carry it. The closing probe checks just that.
        testing::await(LocalPrefs::setToken("old"));
        m_server().on("POST", "/api/v1/auth/login", FakeAnswer::json(okLogin(nullptr, "n@x.cn")));
        auto& notifier = container().read(authUserProvider);
        testing::await(notifier.login("n@x.cn", "pw"));
        QCOMPARE(notifier.state()->email, QStringLiteral("n@x.cn"));
        QCOMPARE(testing::await(LocalPrefs::getToken()), std::optional<QString>());
        QCOMPARE(storedEmail().toString(), QStringLiteral("n@x.cn"));
        testing::await(container().read(apiClientProvider).get("/api/v1/probe"));
        QVERIFY(!m_server().last().hasHeader("authorization"));
    }

    // Pairs an answer with the failure it must raise. Only a JSON true counts as ok, so "true" and
    // 1 end in login_failed, as does a refusal without an error; a numeric error turns into its
    // text, 42 into "42". With ok true but no user object the result is a TypeFailure.
    void refusedLoginStoresNothing_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("failure");
        QTest::newRow("invalid credentials")
            << QByteArray(R"({"ok":false,"error":"invalid_credentials"})") << "invalid_credentials";
        QTest::newRow("no error") << QByteArray(R"({"ok":false})") << "login_failed";
        QTest::newRow("ok as text") << QByteArray(R"({"ok":"true","token":"t","user":{"email":"a"}})")
                                    << "login_failed";
        QTest::newRow("ok as one") << QByteArray(R"({"ok":1,"token":"t","user":{"email":"a"}})") << "login_failed";
        QTest::newRow("error number") << QByteArray(R"({"ok":false,"error":42})") << "42";
        QTest::newRow("user missing") << QByteArray(R"({"ok":true,"token":"t"})") << "TypeFailure";
        QTest::newRow("user text") << QByteArray(R"({"ok":true,"token":"t","user":"a@b"})") << "TypeFailure";
        QTest::newRow("not an object") << QByteArray(R"([true])") << "login_failed";
    }
    void refusedLoginStoresNothing()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, failure);
        m_server().on("POST", "/api/v1/auth/login", FakeAnswer::text(answer, 200, "application/json"));
        auto& notifier = container().read(authUserProvider);
        // Counts signals, since a brief sign-in that was undone again would leave the state empty
        // too.
        int changes = 0;
        connect(&notifier, &AuthUserNotifier::stateChanged, this, [&] { ++changes; });
        QCOMPARE(failureOf(notifier.login("a@b.c", "pw")), failure);
        QVERIFY(!notifier.state());
        QCOMPARE(changes, 0);
        // Several rows carry a token, so an empty store shows that the answer is checked before
        // the token is saved.
        QCOMPARE(testing::await(LocalPrefs::getToken()), std::optional<QString>());
        QVERIFY(!storedEmail().isValid());
    }

    void loginHttpFailurePropagates()
    {
        // The error code that stays bare under status 200 above comes out as a readable sentence
        // when the status is 401.
        m_server().on("POST", "/api/v1/auth/login", FakeAnswer::json(Json{{"error", "invalid_credentials"}}, 401));
        QCOMPARE(failureOf(container().read(authUserProvider).login("a@b.c", "pw")),
                 QStringLiteral("邮箱或密码错误，请重试。"));
    }

    void registerSendsNameEvenWhenEmpty()
    {
        m_server().on("POST", "/api/v1/auth/register", FakeAnswer::json(Json{{"ok", false}}));
        auto& notifier = container().read(authUserProvider);
        QCOMPARE(failureOf(notifier.registerAccount("r@x.cn", "secret", "")), QStringLiteral("register_failed"));
        // An empty name is sent as "", not left out.
        QCOMPARE(m_server().last().body, QByteArray(R"({"email":"r@x.cn","password":"secret","name":""})"));
        m_server().on("POST", "/api/v1/auth/register", FakeAnswer::json(okLogin("tok-r", "r@x.cn")));
        testing::await(notifier.registerAccount("r@x.cn", "secret", "Ren"));
        QCOMPARE(notifier.state()->email, QStringLiteral("r@x.cn"));
        QCOMPARE(testing::await(LocalPrefs::getToken()), std::optional<QString>("tok-r"));
    }

    void meWithoutTokenSendsNothing()
    {
        auto& auth = container().read(authServiceProvider);
        QVERIFY(!testing::await(auth.me()).has_value());
        // An empty token counts like a missing one: no request in either case.
        testing::await(LocalPrefs::setToken(""));
        QVERIFY(!testing::await(auth.me()).has_value());
        QCOMPARE(m_server().countOf("GET", "/api/v1/auth/me"), 0);
    }

    // In the email column "-" stands for no user at all, while "" is a user whose email was null.
    // The 401, the 500 and the HTML answer must also end in no user rather than in an exception,
    // as the test awaits me() unguarded.
    void meNeedsOkTrueAndUserObject_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("email");
        QTest::newRow("user") << 200 << QByteArray(R"({"ok":true,"user":{"email":"m@x.cn","credits":"3"}})")
                              << "m@x.cn";
        QTest::newRow("user without email") << 200 << QByteArray(R"({"ok":true,"user":{"email":null}})") << "";
        QTest::newRow("ok text") << 200 << QByteArray(R"({"ok":"true","user":{"email":"m@x.cn"}})") << "-";
        QTest::newRow("user list") << 200 << QByteArray(R"({"ok":true,"user":[]})") << "-";
        QTest::newRow("html") << 200 << QByteArray("<html></html>") << "-";
        QTest::newRow("expired") << 401 << QByteArray(R"({"error":"invalid_token"})") << "-";
        QTest::newRow("server error") << 500 << QByteArray("{}") << "-";
    }
    void meNeedsOkTrueAndUserObject()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, email);
        testing::await(LocalPrefs::setToken("tok-me"));
        m_server().on("GET", "/api/v1/auth/me", FakeAnswer::text(answer, status, "application/json"));
        const std::optional<CloudUser> user = testing::await(container().read(authServiceProvider).me());
        // Proves that the request was really made, so a missing user comes from the answer and not
        // from a missing token.
        QCOMPARE(m_server().last().header("authorization"), QByteArray("Bearer tok-me"));
        if (email == "-") {
            QVERIFY(!user);
        } else {
            QVERIFY(user);
            QCOMPARE(user->email, email);
        }
    }

    void creationRestoresInTheBackground()
    {
        // The token has to be stored before the first read of authUserProvider, or the restore
        // would find none. The 50 ms delay holds the answer back while the state is checked to be
        // still empty.
        testing::await(LocalPrefs::setToken("tok-s"));
        m_server().on("GET", "/api/v1/auth/me",
                      FakeAnswer::json(Json{{"ok", true}, {"user", {{"email", "s@x.cn"}}}}).delayed(50));
        auto& notifier = container().read(authUserProvider);
        QVERIFY(!notifier.state());
        QVERIFY(QTest::qWaitFor([&] { return notifier.state().has_value(); }, 5000));
        QCOMPARE(notifier.state()->email, QStringLiteral("s@x.cn"));
    }

    void refreshDuringOutageSignsOutButKeepsToken()
    {
        testing::await(LocalPrefs::setToken("tok-o"));
        testing::await(LocalPrefs::setEmail("o@x.cn"));
        m_server().on("GET", "/api/v1/auth/me", FakeAnswer::json(Json{{"ok", true}, {"user", {{"email", "o@x.cn"}}}}));
        auto& notifier = container().read(authUserProvider);
        // Waits for the restore, so that refresh() has a signed-in state to lose.
        QVERIFY(QTest::qWaitFor([&] { return notifier.state().has_value(); }, 5000));
        m_server().on("GET", "/api/v1/auth/me", FakeAnswer::dropsConnection());
        // A dropped connection does not prove the token invalid: the state is emptied, while token
        // and email stay stored for a later restore.
        testing::await(notifier.refresh());
        QVERIFY(!notifier.state());
        QCOMPARE(testing::await(LocalPrefs::getToken()), std::optional<QString>("tok-o"));
        QCOMPARE(storedEmail().toString(), QStringLiteral("o@x.cn"));
    }

    void logoutRemovesSignInEvenWhenUnreachable()
    {
        m_server().on("POST", "/api/v1/auth/login", FakeAnswer::json(okLogin("tok-l", "l@x.cn")));
        // The server is gone by the time the user signs out.
        m_server().on("POST", "/api/v1/auth/logout", FakeAnswer::dropsConnection());
        auto& notifier = container().read(authUserProvider);
        AppRouter& router = container().read(routerProvider);
        testing::await(notifier.login("l@x.cn", "pw"));
        QCOMPARE(router.location(), QStringLiteral("/"));
        // Awaited without failureOf(), so the failed request must not come out of logout() as an
        // exception. State, token and email go all the same, and the router moves to the login
        // page.
        testing::await(notifier.logout());
        // Qt sends it once more on a fresh connection when a reused one is dropped.
        QVERIFY(m_server().countOf("POST", "/api/v1/auth/logout") >= 1);
        QVERIFY(!notifier.state());
        QCOMPARE(router.location(), QStringLiteral("/login"));
        QCOMPARE(testing::await(LocalPrefs::getToken()), std::optional<QString>());
        QVERIFY(!storedEmail().isValid());
    }

    void logoutTellsTheServerWithTheToken()
    {
        m_server().on("POST", "/api/v1/auth/login", FakeAnswer::json(okLogin("tok-z", "z@x.cn")));
        m_server().on("POST", "/api/v1/auth/logout", FakeAnswer::json(Json{{"ok", true}}));
        auto& notifier = container().read(authUserProvider);
        testing::await(notifier.login("z@x.cn", "pw"));
        testing::await(notifier.logout());
        QVERIFY(!notifier.state());
        // The bearer header shows that the request is made up before the token is removed.
        const auto logout = m_server().requestsTo("POST", "/api/v1/auth/logout");
        QCOMPARE(logout.size(), 1);
        QCOMPARE(logout[0].header("authorization"), QByteArray("Bearer tok-z"));
        QCOMPARE(logout[0].bodySize, 0);
    }

    // The restore's answer takes 300 ms and the logout overtakes it. The order of the waits
    // matters: the request must be under way before the logout, and its answer handled before the
    // last check, or the state would be empty merely because nothing had arrived yet.
    void refreshAnsweredAfterLogoutDoesNotSignIn()
    {
        testing::await(LocalPrefs::setToken("tok-late"));
        m_server().on("GET", "/api/v1/auth/me",
                      FakeAnswer::json(Json{{"ok", true}, {"user", {{"email", "late@x.cn"}}}}).delayed(300));
        auto& notifier = container().read(authUserProvider);
        QVERIFY(m_server().waitForRequests(1));  // the restore's request
        testing::await(notifier.logout());
        QVERIFY(m_server().waitForAnswersTo("GET", "/api/v1/auth/me", 1));
        // A request sent after the late answer went out comes back after it was handled.
        testing::await(container().read(apiClientProvider).get("/api/v1/probe"));
        QVERIFY(!notifier.state());
    }

private:
    // Usable only between init() and cleanup(), while m_cloud is set.
    testing::FakeCloudServer& m_server() { return m_cloud->server(); }
    ProviderContainer& container() { return m_cloud->container(); }

    std::unique_ptr<testing::TempDataRoot> m_home;
    std::unique_ptr<testing::CloudFixture> m_cloud;
};

QTEST_GUILESS_MAIN(TestAccount)
#include "test_account.moc"
