// The app frame driven as a user would: sign-in, registration, the router, the rail,
// logout, the billing panel, the update check and the stuck-job parts, against the fake
// cloud server.

#include "app/app_router.h"
#include "app/corvanta_app.h"
#include "core/app_config.h"
#include "core/http_client.h"
#include "core/local_prefs.h"
#include "core/provider_container.h"
#include "engine_view.h"
#include "engine/qt_translation.h"
#include "features/auth/login_screen.h"
#include "features/history/history_card.h"
#include "features/history/history_screen.h"
#include "widgets/icon_button.h"
#include "features/more/more_screen.h"
#include "features/settings/about_panel.h"
#include "features/shell/app_shell.h"
#include "features/shell/rail_tile.h"
#include "services/api_service.h"
#include "services/auth_user_notifier.h"
#include "services/task_history_store.h"
#include "support/cloud_fixture.h"
#include "support/background_work.h"
#include "support/coro_test.h"
#include "support/stepped_clock.h"
#include "support/ui/hosted_app.h"
#include "support/fake_url_launcher_service.h"
#include "support/temp_data_root.h"
#include "ui_helpers.h"
#include "theme/corvanta_theme.h"
#include "theme/material_glyphs.h"
#include "widgets/busy_button.h"
#include "widgets/card_frame.h"
#include "widgets/cv_dialog.h"
#include "widgets/file_open_dialog.h"
#include "widgets/notice_overlay.h"
#include "widgets/overlay_dialog.h"
#include "widgets/stuck_job_actions.h"
#include "widgets/stuck_jobs_cancel.h"
#include "widgets/task_starter.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QStyleHints>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <QCoroTimer>

#include <array>
#include <chrono>

#include <limits>
#include <memory>

using testing::FakeAnswer;

namespace {

// stuckJobActions() feeds this text to the widget and expects the cancel button to be offered with
// it.
const char* kBusy = "当前仍有进行中的 AI 任务。若界面已不在生成、任务实际已挂掉，请点「取消卡住的任务」后重试。";

// The shape of the "who am I" answer. Its 10 credits differ from the 12 that the wallet answers
// give, so a balance of 12.0 on screen can only have come from the wallet.
Json userJson(const char* email)
{
    return Json{{"ok", true}, {"user", {{"id", 1}, {"email", email}, {"credits", 10}}}};
}

// A sign-in answer is the user answer plus a token. signIn() later looks for this very token in
// the stored preferences, so the two texts have to stay the same.
Json loginAnswer(const char* email)
{
    Json answer = userJson(email);
    answer["token"] = "tok-1";
    return answer;
}

// An action or button text as read: without its mnemonic ("复制(&C)") and shortcut.
QString shownText(QString text)
{
    // "复制(&C)" followed by a tab and "Ctrl+C" first loses all from the tab on, then the bracketed
    // mnemonic, and leaves "复制". The brackets have to go together with their letter: with only the
    // "&" removed, the "C" would remain and fail the checks for Latin letters.
    text = text.section(QLatin1Char('\t'), 0, 0);
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)|&")));
    return text.trimmed();
}

// Only unaccented Latin letters count; digits, punctuation and Chinese text pass.
bool hasLatinLetters(const QString& text) { return text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))); }

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    // The filter sees the events of this one widget, not those of its children, so a page and a
    // label on it can be counted apart. Qt drops the filter by itself when the counter is
    // destroyed.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The event is only counted and then passed on; a true result here would keep the widget
        // from painting.
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Finds a field by its accessible name among those not hidden inside their window. A hidden field
// gives null, which registration() uses as its proof that the nickname is not shown; other callers
// use the result directly and so need the field to be visible.
QLineEdit* field(QWidget* root, const QString& name)
{
    for (QLineEdit* edit : root->findChildren<QLineEdit*>()) {
        if (edit->accessibleName() == name && edit->isVisibleTo(root->window())) {
            return edit;
        }
    }
    return nullptr;
}

// Whether the window on screen shows the login page as a fresh drawing of it would, around
// the card's box (inside it the caret blinks); `why` says where it does not.
bool screenMatchesPage(LoginScreen* page, QString* why)
{
    QWidget* window = page->window();
    // The first image is read from the screen, the second is painted anew by the widgets. Both are
    // brought to the same format, so that comparing pixel values compares colours only.
    const QImage shown = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage fresh = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Images of different sizes cannot be compared pixel by pixel, so this case is reported with
    // both sizes and ends the comparison.
    if (shown.size() != fresh.size()) {
        *why = QStringLiteral("screen %1x%2, page %3x%4")
                   .arg(shown.width())
                   .arg(shown.height())
                   .arg(fresh.width())
                   .arg(fresh.height());
        return false;
    }
    const auto* card = page->findChild<CardFrame*>();
    const qreal ratio = fresh.devicePixelRatio();
    // The card's box is in widget units, the images are in device pixels. At a ratio of 2, a box
    // at 100,50 that is 300 wide is left out from 200,100 on for 600 pixels.
    const QRect box(card->mapTo(window, card->boxRect().topLeft()) * ratio, card->boxRect().size() * ratio);
    int differing = 0;
    QPoint first;
    for (int y = 0; y < fresh.height(); ++y) {
        for (int x = 0; x < fresh.width(); ++x) {
            if (box.contains(x, y)) {
                continue;
            }
            if (shown.pixel(x, y) != fresh.pixel(x, y)) {
                // The post-increment lets only the first differing pixel be remembered, while the
                // count goes on over the whole image. A single differing pixel is enough for a
                // mismatch.
                if (differing++ == 0) {
                    first = QPoint(x, y);
                }
            }
        }
    }
    *why = QStringLiteral("%1 pixels differ, the first at %2,%3").arg(differing).arg(first.x()).arg(first.y());
    return differing == 0;
}

}  // namespace

// init() builds a new data root, cloud and launcher for each test function and each data row, and
// cleanup() takes them down. Starting the app is left to the tests, because stored tokens and
// server answers have to be in place before the app asks for them. Most tests then drive the
// widgets through `uitest` and wait with the QTRY macros, as answers arrive through the event
// loop.
class TestUiApp : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempDataRoot> m_home;
    // Holds the server and the provider container that the hosted app works with, so it has to
    // outlive m_hosted.
    std::unique_ptr<testing::CloudFixture> m_cloud;
    std::unique_ptr<testing::HostedApp> m_hosted;
    // Borrowed from m_hosted and dangling once that is reset; whoever resets m_hosted clears this
    // too.
    CorvantaApp* m_app = nullptr;
    std::unique_ptr<testing::FakeUrlLauncherService> m_launcher;

    // Needs m_cloud to be set, which is not so inside serverDownNamesTheAddress().
    testing::FakeCloudServer& server() { return m_cloud->server(); }

    // Returns once the window is exposed. Any answer that the start-up needs has to be registered
    // before this call. A failed check in here marks the test as failed but returns only from this
    // helper, not from the test that called it.
    void start(QSize size = QSize(1280, 720))
    {
        m_hosted = std::make_unique<testing::HostedApp>(m_cloud->container(), size);
        m_app = &m_hosted->app();
        QVERIFY(m_hosted->waitExposed());
    }

    // Starts the app with a stored sign-in that the server accepts.
    void startSignedIn(QSize size = QSize(1280, 720))
    {
        // The token is stored and the user answer registered before the start, because the app
        // reads the stored sign-in as soon as its first page is on screen. The e-mail is also the
        // account under which doubleClickOnADialogActsOnNothingBeneath() stores its history
        // records.
        testing::await(LocalPrefs::setToken(QStringLiteral("tok-1")));
        server().on("GET", "/api/v1/auth/me", FakeAnswer::json(userJson("a@b.c")));
        start(size);
        QTRY_VERIFY(m_app->shell());
    }

    // Keys and focus go to the active window only.
    void activate()
    {
        QWidget* window = m_app->window();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    // Answers the billing dialog's listing: 12 credits, empty lists.
    void serveBilling()
    {
        // Tests that need another wallet answer register it again after this call; the later
        // registration for a path replaces the earlier one.
        server().on("GET", "/api/v1/billing/wallet", FakeAnswer::json(Json{{"credits", 12}}));
        server().on("GET", "/api/v1/billing/transactions", FakeAnswer::json(Json{{"items", Json::array()}}));
        server().on("GET", "/api/v1/billing/recharge-requests", FakeAnswer::json(Json{{"items", Json::array()}}));
    }

    // Null while any other page is current, so it serves both as the check for the login page and
    // as the way to reach it.
    LoginScreen* login() const { return qobject_cast<LoginScreen*>(m_app->currentPage()); }

    // A button on the workbench that holds the keyboard, as the control a dialog opens over;
    // none when it could not get the keyboard.
    QPushButton* focusedOpener()
    {
        auto* opener = new QPushButton(QStringLiteral("打开"), m_app->shell());
        opener->show();
        m_app->window()->activateWindow();
        // The QVERIFY macros return without a value and so cannot be used in a function that
        // returns one. A failure is reported as null instead, and the callers verify the pointer.
        if (!QTest::qWaitForWindowActive(m_app->window())) {
            return nullptr;
        }
        opener->setFocus(Qt::OtherFocusReason);
        return QTest::qWaitFor([opener] { return QApplication::focusWidget() == opener; }) ? opener : nullptr;
    }

    // The middle of `target` in window coordinates, once it is laid out and scrolled into view
    // (where it never is, the callers' checks of what lies at the point say so).
    QPointF pointOnScreen(QWidget* target)
    {
        static_cast<void>(QTest::qWaitFor([target] { return !target->rect().isEmpty(); }));
        // Every scroll area on the way up to the window is asked in turn, the innermost first, so
        // a target inside nested areas is brought into view as well.
        for (QWidget* w = target->parentWidget(); w; w = w->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(w)) {
                area->ensureWidgetVisible(target);
            }
        }
        QWidget* window = m_app->window();
        static_cast<void>(
            QTest::qWaitFor([&] { return window->rect().contains(target->mapTo(window, target->rect().center())); }));
        return target->mapTo(window, QPointF(target->rect().center()));
    }

    // A user's double click at `at` (window coordinates): four events of one gesture, close
    // enough in time to make a double click. The event loop runs between the two clicks, as
    // it does between a user's two presses, while `between` waits for what the first did.
    void doubleClickAt(QPointF at, const std::function<void()>& between)
    {
        QWindow* window = m_app->window()->windowHandle();
        const QPointF global = window->mapToGlobal(at);
        // Starting 1000 ms after the last simulated mouse event keeps the first press from pairing
        // with an earlier click. With a last stamp of 5000 the four events get 6020, 6040, 6060
        // and 6080, so the two presses are 40 ms apart.
        int time = (QTest::lastMouseTimestamp += 1000);
        const auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
            // The event enters at the window, as one from the platform does, so Qt itself finds
            // the widget under the point and recognises the double click. That is what lets the
            // second press land on whatever the first click has brought up or taken away.
            qt_handleMouseEvent(window, at, global, held, Qt::LeftButton, type, Qt::NoModifier, time += 20);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        // Run after the first release and before the second press: callers wait here until the
        // dialog has come or gone, so that the second press meets the changed window.
        between();
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        // Moves the test clock past the double-click interval. After a last event at 6080 and with
        // an interval of 400 ms it stands at 6481, so the next simulated click counts as a new
        // single one.
        QTest::lastMouseTimestamp = time + QGuiApplication::styleHints()->mouseDoubleClickInterval() + 1;
    }

private Q_SLOTS:
    // As the engine does when it creates the application.
    void initTestCase() { QVERIFY(QtTranslation::install(*qApp)); }

    // Runs before each test function and each data row. Clearing the sign-in makes every test
    // start signed out; those that need a user call startSignedIn().
    void init()
    {
        m_home = std::make_unique<testing::TempDataRoot>();
        m_cloud = std::make_unique<testing::CloudFixture>();
        m_launcher = std::make_unique<testing::FakeUrlLauncherService>();
        testing::await(LocalPrefs::clearAuth());
        testing::await(AppConfig::load());
    }

    // Also runs after a failed check, which is why it undoes things that only some tests set up,
    // such as the address override.
    void cleanup()
    {
        m_app = nullptr;
        // The app goes first, while the cloud it talks to still stands. The turn of the event loop
        // that follows handles what the app has left queued before the container and the server go
        // too.
        m_hosted.reset();
        QTest::qWait(0);
        AppConfig::overrideApiBaseForTesting(std::nullopt);
        testing::await(LocalPrefs::clearAuth());
        m_launcher.reset();
        m_cloud.reset();
        m_home.reset();
    }

    // Qt's own menu of a text field speaks Chinese, as the rest of the page.
    void emailFieldMenuIsChinese()
    {
        start();
        QLineEdit* email = field(m_app, "邮箱");
        QVERIFY(email);
        const QPoint at = email->rect().center();
        // The event is sent straight to the field instead of being made from a right click, so the
        // test does not depend on how the platform asks for context menus.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, email->mapToGlobal(at));
        QApplication::sendEvent(email, &event);
        QMenu* menu = nullptr;
        // The menu is a window of its own, not a child the test could look up by name, so it is
        // found as the active popup.
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
        QStringList texts;
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                texts << shownText(action->text());
            }
        }
        // The texts are copied and the menu closed before anything is checked, as a failed check
        // returns at once and would leave the popup open for the tests that follow.
        menu->close();
        for (const char* expected : {"撤消", "重做", "剪切", "复制", "粘贴", "删除", "全选"}) {
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), qPrintable(texts.join(u'|')));
        }
        // The loop above proves that the known entries are there; this one catches any further
        // entry that has stayed in English.
        for (const QString& text : texts) {
            QVERIFY2(!hasLatinLetters(text), qPrintable(text));
        }
    }

    // An emoji typed or sent by the cloud is drawn in colour, not as an empty box.
    void emojiAreDrawnInColour()
    {
        start();
        QLineEdit* email = field(m_app, "邮箱");
        QVERIFY(email);
        auto colouredPixels = [email] {
            const QImage image = email->grab().toImage();
            int count = 0;
            // Inside the border, whose colour changes with the focus.
            for (int y = 4; y < image.height() - 4; ++y) {
                for (int x = 4; x < image.width() - 4; ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    // Saturation and brightness run from 0 to 255. Grey or dark pixels, such as
                    // those at the edges of the letters, stay below the limits, so what is counted
                    // is mostly the coloured picture of an emoji.
                    count += pixel.hsvSaturation() > 120 && pixel.value() > 80 ? 1 : 0;
                }
            }
            return count;
        };
        email->setText(QStringLiteral("ab"));
        // The same field with the same letters gives the baseline, so the emoji is the only
        // difference between the two counts. With 3 coloured pixels before, at least 24 are needed
        // after.
        const int plain = colouredPixels();
        email->setText(QString::fromUtf8("ab\U0001F389"));
        const int withEmoji = colouredPixels();
        QVERIFY2(withEmoji > plain + 20, qPrintable(QStringLiteral("%1 -> %2").arg(plain).arg(withEmoji)));
        email->grab().save(QStringLiteral(CORVANTA_SCREENSHOT_DIR "/login-emoji.png"));
    }

    // The file dialog Qt draws itself here (no desktop's own dialog) has Chinese names too.
    void fileDialogIsChinese()
    {
        start();
        FileOpenDialog dialogs;
        // The task is kept but not awaited: it ends only when the dialog is answered, and it is
        // this test that has to find the dialog and answer it.
        QCoro::Task<std::optional<QString>> pick = dialogs.pickFile(m_app, FileOpenDialog::imageRequest());
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = m_app->window()->findChild<QFileDialog*>()) && dialog->isVisible());
        QStringList texts;
        for (const QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
            // Buttons that carry only an icon have no text to check, and hidden ones are never
            // read by a user.
            if (b->isVisibleTo(dialog) && !b->text().isEmpty()) {
                texts << shownText(b->text());
            }
        }
        for (const QLabel* l : dialog->findChildren<QLabel*>()) {
            if (l->isVisibleTo(dialog) && !l->text().isEmpty()) {
                texts << shownText(l->text());
            }
        }
        // Rejecting comes before the checks on the texts, so the waiting task has finished by the
        // time a failed check could leave this function and destroy `dialogs`.
        dialog->reject();
        QTRY_VERIFY(pick.isReady());
        QVERIFY2(texts.contains(QStringLiteral("打开")), qPrintable(texts.join(u'|')));
        QVERIFY2(texts.contains(QStringLiteral("取消")), qPrintable(texts.join(u'|')));
        QVERIFY2(texts.contains(QStringLiteral("查找范围：")), qPrintable(texts.join(u'|')));
        // The three texts above show that the translation is in use; this loop makes sure that no
        // other label or button has been left out of it.
        for (const QString& text : texts) {
            QVERIFY2(!hasLatinLetters(text), qPrintable(text));
        }
    }

    void signedOutStartShowsTheLoginPage()
    {
        start();
        QVERIFY(login());
        QCOMPARE(m_app->router().location(), QStringLiteral("/login"));
        QCOMPARE(m_app->windowTitle(), QStringLiteral("Corvanta"));
        // No stored token: the restore sends nothing. A request sent after start-up has
        // reached the server by the time it is answered; the restore's would have too.
        server().on("GET", "/api/v1/probe", FakeAnswer::json(Json::object()));
        testing::await(m_cloud->container().read(apiClientProvider).get(QStringLiteral("/api/v1/probe")));
        QCOMPARE(server().countOf("GET", "/api/v1/auth/me"), 0);
    }

    // The stored sign-in is read once the login page is on screen, not before: the page
    // shows while it is restored, and the workbench follows without a sign-in.
    void storedSignInRestoresAfterTheFirstFrame()
    {
        testing::await(LocalPrefs::setToken(QStringLiteral("tok-1")));
        server().on("GET", "/api/v1/auth/me", FakeAnswer::json(userJson("a@b.c")));
        server().on("GET", "/api/v1/probe", FakeAnswer::json(Json::object()));
        // Built by hand rather than by start(), which returns only when the window is already
        // exposed and so leaves no moment to look at the app before that.
        EngineView view(1280, 720);
        auto* app = new CorvantaApp(m_cloud->container());
        view.setRootWidget(app);
        // Not on screen yet: a request sent now is answered without the restore's before it.
        testing::await(m_cloud->container().read(apiClientProvider).get(QStringLiteral("/api/v1/probe")));
        QCOMPARE(server().countOf("GET", "/api/v1/auth/me"), 0);
        QCOMPARE(app->router().location(), QStringLiteral("/login"));
        QVERIFY(qobject_cast<LoginScreen*>(app->currentPage()));

        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(app->shell());
        // Exactly one request: showing the window starts the restore, and nothing repeats it.
        QCOMPARE(server().countOf("GET", "/api/v1/auth/me"), 1);
        QCOMPARE(app->router().location(), QStringLiteral("/"));
        QVERIFY(qobject_cast<MoreScreen*>(app->currentPage()));
    }

    void signIn_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");  // empty: signed in
        QTest::newRow("ok, e-mail trimmed") << 200 << QByteArray(loginAnswer("a@b.c").dump().c_str()) << "  a@b.c  "
                                            << " pass word "
                                            << "";
        QTest::newRow("wrong password") << 401 << QByteArray(R"({"ok":false,"error":"invalid_credentials"})") << "a@b.c"
                                        << "nope"
                                        << "邮箱或密码错误，请重试。";
        // Empty fields are sent as well; the test waits for a request in every row. The message on
        // screen therefore has to follow from the server's 400 answer.
        QTest::newRow("empty fields") << 400
                                      << QByteArray(R"j({"ok":false,"error":"email and password required (min 6)"})j")
                                      << ""
                                      << ""
                                      << "请填写有效邮箱，且密码至少 6 位。";
    }
    void signIn()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, message);
        server().on("POST", "/api/v1/auth/login", FakeAnswer::text(body, status, "application/json"));
        // Needed by the successful row, where the signed-in app may read the user; the failing
        // rows never get past the login answer.
        server().on("GET", "/api/v1/auth/me", FakeAnswer::json(userJson("a@b.c")));
        start();
        QTest::keyClicks(field(m_app, "邮箱"), email);
        QTest::keyClicks(field(m_app, "密码（至少 6 位）"), password);
        QCOMPARE(field(m_app, "密码（至少 6 位）")->echoMode(), QLineEdit::Password);
        uitest::click(uitest::button(m_app, "登录"));
        QVERIFY(server().waitForRequests(1));
        const auto sent = server().requestsTo("POST", "/api/v1/auth/login");
        QCOMPARE(sent.size(), 1);
        // Reads what the server really received. The expected e-mail is the typed one trimmed, the
        // expected password is the typed one unchanged.
        QCOMPARE(json::textOr(*sent[0].json, "email"), email.trimmed());
        QCOMPARE(json::textOr(*sent[0].json, "password"), password);
        if (message.isEmpty()) {
            QTRY_VERIFY(m_app->shell());
            QCOMPARE(m_app->router().location(), QStringLiteral("/"));
            QVERIFY(qobject_cast<MoreScreen*>(m_app->currentPage()));
            // The token from the answer is stored, not only kept in memory; without that the next
            // start could not restore the sign-in.
            QCOMPARE(testing::await(LocalPrefs::getToken()).value_or(QString()), QStringLiteral("tok-1"));
            return;
        }
        QTRY_VERIFY(uitest::hasText(m_app, message));
        QVERIFY(login());
        auto* button = qobject_cast<BusyButton*>(uitest::button(m_app, "登录"));
        // After a refusal the button has to come back to life so the user can try again, and the
        // e-mail stays as typed, with its spaces, since trimming applies only to what is sent.
        QTRY_VERIFY(button && button->isEnabled());
        QCOMPARE(field(m_app, "邮箱")->text(), email);
    }

    // A user who opens the app and types signs in without reaching for the mouse.
    void signInByKeyboardOnly()
    {
        server().on("POST", "/api/v1/auth/login", FakeAnswer::json(loginAnswer("a@b.c")));
        server().on("GET", "/api/v1/auth/me", FakeAnswer::json(userJson("a@b.c")));
        start();
        activate();
        // The test never gives a field the focus itself. The e-mail field has to have it from the
        // start, Tab has to lead to the password, and Return has to submit from there; all keys go
        // to whichever widget has the keyboard.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field(m_app, "邮箱")));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("a@b.c"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("secret-1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(server().waitForRequests(1));
        const auto sent = server().requestsTo("POST", "/api/v1/auth/login");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(json::textOr(*sent[0].json, "email"), QStringLiteral("a@b.c"));
        QCOMPARE(json::textOr(*sent[0].json, "password"), QStringLiteral("secret-1"));
        QTRY_VERIFY(m_app->shell());
    }

    void serverDownNamesTheAddress()
    {
        m_cloud.reset();
        const QString refused = testing::FakeCloudServer::refusedUrl();
        // Set before the container and the app are made, so that their first request already goes
        // to an address that refuses connections. cleanup() takes the override back.
        AppConfig::overrideApiBaseForTesting(refused);
        auto container = std::make_unique<ProviderContainer>();
        // Declared after the container it uses, so it is destroyed before it at the end of the
        // function.
        testing::HostedApp hosted(*container);
        QVERIFY(hosted.waitExposed());
        CorvantaApp& app = hosted.app();
        QTest::keyClicks(field(&app, "邮箱"), "a@b.c");
        QTest::keyClicks(field(&app, "密码（至少 6 位）"), "secret1");
        QTest::keyClick(field(&app, "密码（至少 6 位）"), Qt::Key_Return);
        const QString expected = QStringLiteral("无法连接服务器，请确认平台已启动后再试。\n接口：") + refused +
                                 QStringLiteral("/api/v1/auth/login");
        // The wait is longer than the usual one because the text appears only after the connection
        // attempt has failed, and how long that takes is up to the system.
        QTRY_VERIFY_WITH_TIMEOUT(app.findChild<QLabel*>("cvError")->isVisible(), 10000);
        QCOMPARE(app.findChild<QLabel*>("cvError")->text(), expected);
        // Gives m_cloud a fixture again, since the helpers of the class reach the server through
        // it.
        m_cloud = std::make_unique<testing::CloudFixture>();
    }

    void focusedFieldHasTheWiderBorder()
    {
        start();
        QTRY_VERIFY(login());
        activate();
        QLineEdit* email = field(m_app, "邮箱");
        QLineEdit* password = field(m_app, "密码（至少 6 位）");
        // Only the password field gets the focus; the e-mail field stays as the example of the
        // thin border, so both states are measured in the same window.
        uitest::click(password);
        QTRY_VERIFY(password->hasFocus());
        // Halfway down the left edge: the outer pixel is the border; the next one is the field's
        // fill at 1 px and partly the primary colour at 1.4 px.
        auto edge = [](QLineEdit* edit, int x) { return edit->grab().toImage().pixelColor(x, edit->height() / 2); };
        const QColor primary = CorvantaTheme::primary();
        const QColor fill(0xF8, 0xFA, 0xFA);
        QCOMPARE(edge(email, 1), fill);
        QVERIFY(edge(email, 0) != primary);
        QCOMPARE(edge(password, 0), primary);
        const QColor inner = edge(password, 1);
        // The second pixel must be a real mixture, more than 40 away from both colours in its red
        // part. As the fill's red is 0xF8, or 248, it has to be below 208 here; a border of 1 or 2
        // full pixels would give one of the pure colours instead.
        QVERIFY2(inner.red() > primary.red() + 40 && inner.red() < fill.red() - 40, qPrintable(inner.name()));
        QCOMPARE(edge(password, 3), fill);
    }

    void registration()
    {
        // The refusal is registered before the start, and no user answer is needed because this
        // test never gets past the login page.
        server().on("POST", "/api/v1/auth/register",
                    FakeAnswer::text(R"({"ok":false,"error":"email_already_registered"})", 409, "application/json"));
        start();
        // field() gives null for hidden fields, so this says that the nickname is not offered
        // while the page is in login mode.
        QVERIFY(!field(m_app, "昵称（可选）"));
        uitest::click(uitest::button(m_app, "没有账号？注册"));
        QVERIFY(uitest::hasText(m_app, "注册云账号"));
        QLineEdit* nickname = field(m_app, "昵称（可选）");
        QVERIFY(nickname);
        // Both positions are taken relative to the app, as the fields may have different parents.
        // The nickname has to stand above the e-mail.
        QVERIFY(nickname->mapTo(m_app, QPoint()).y() < field(m_app, "邮箱")->mapTo(m_app, QPoint()).y());
        nickname->insert(QStringLiteral("  小王 "));  // as an input method commits it
        QTest::keyClicks(field(m_app, "邮箱"), "a@b.c ");
        QTest::keyClicks(field(m_app, "密码（至少 6 位）"), "secret1");
        QTest::keyClick(field(m_app, "密码（至少 6 位）"), Qt::Key_Return);
        QTRY_VERIFY(uitest::hasText(m_app, "该邮箱已注册，请直接登录。"));
        const testing::RecordedRequest sent = server().requestsTo("POST", "/api/v1/auth/register").value(0);
        // Compared as bytes, so the order of the keys counts as well as their values. The trailing
        // space of the e-mail and the spaces round the nickname are gone, although the nickname
        // field keeps them.
        QCOMPARE(json::dumpCompact(*sent.json), QByteArray(R"({"email":"a@b.c","password":"secret1","name":"小王"})"));
        // Back to login: the error goes, the nickname hides and keeps its text.
        uitest::click(uitest::button(m_app, "已有账号？去登录"));
        QVERIFY(!uitest::hasText(m_app, "该邮箱已注册，请直接登录。"));
        QVERIFY(!field(m_app, "昵称（可选）"));
        uitest::click(uitest::button(m_app, "没有账号？注册"));
        QCOMPARE(field(m_app, "昵称（可选）")->text(), QStringLiteral("  小王 "));
    }

    void registrationSignsIn()
    {
        // The answer to a registration has the same form as that to a login, token included, so it
        // is enough to open the workbench without a second sign-in.
        server().on("POST", "/api/v1/auth/register", FakeAnswer::json(loginAnswer("n@b.c")));
        start();
        uitest::click(uitest::button(m_app, "没有账号？注册"));
        QTest::keyClicks(field(m_app, "邮箱"), "n@b.c");
        QTest::keyClicks(field(m_app, "密码（至少 6 位）"), "secret1");
        uitest::click(uitest::button(m_app, "注册并登录"));
        QTRY_VERIFY(m_app->shell());
        // An empty nickname is sent as the empty text.
        QCOMPARE(json::textOr(*server().requestsTo("POST", "/api/v1/auth/register").value(0).json, "name", "x"),
                 QString());
    }

    // Every 5 s of the app's time the backdrop moves on, 1, 2, 3, 1, ..., and not before:
    // what the page shows beside the card changes at the tick and stays until the next.
    void coversRotate()
    {
        // Has to stand before the app starts, so that the page's rotation runs on it from the
        // beginning. Only the rotation is stepped; the fade is waited for in real time below.
        testing::SteppedClock clock;
        start();
        LoginScreen* page = login();
        QCOMPARE(page->coverIndex(), 0);
        // Waiting for all three backdrops first means that every tick below finds its picture
        // ready and can start its fade at once.
        QTRY_COMPARE_WITH_TIMEOUT(page->backdropsPrepared(), 3, 10000);
        QVERIFY(page->hasCover());
        QVERIFY(!page->isFading());
        // The strip left of the card, drawn afresh.
        const auto backdrop = [page] { return page->grab(QRect(0, 0, page->width() / 4, page->height())).toImage(); };
        // What each cover looked like when it was last at rest, by its index. The first is filled
        // in before the loop, so the turn back to 0 and the second turn to 1 both have an earlier
        // picture to compare with.
        std::array<QImage, 3> seen;
        seen[0] = backdrop();
        for (const int next : {1, 2, 0, 1}) {
            // The cover before `next` in a ring of three: for 1 it is 0, for 2 it is 1, and for 0
            // it is (0 + 2) % 3 = 2.
            const int before = (next + 2) % 3;
            // 4999 ms must change nothing and the one millisecond after it must change the cover,
            // which pins the period to exactly 5000 ms. A single step of 5000 would also pass with
            // a shorter period.
            clock.advance(4999);
            QCOMPARE(page->coverIndex(), before);
            QVERIFY(!page->isFading());
            QVERIFY(backdrop() == seen[before]);
            clock.advance(1);
            QCOMPARE(page->coverIndex(), next);
            QVERIFY(page->isFading());
            QTRY_VERIFY_WITH_TIMEOUT(!page->isFading(), 3000);
            const QImage shown = backdrop();
            QVERIFY(shown != seen[before]);
            // A cover that comes again looks as it did the first time.
            QVERIFY(seen[next].isNull() || shown == seen[next]);
            seen[next] = shown;
        }
        // The app is taken down here and not in cleanup(), because the clock is local and would be
        // gone by then while the page still ran on it.
        m_hosted.reset();
        m_app = nullptr;
        // Indexes start at 0 and the file names at 01, so index 1 is "demo-02". Loading index 2
        // shows that the last cover is really among the resources.
        QCOMPARE(LoginScreen::coverPath(1), QStringLiteral(":/assets/demos/demo-02-cover.jpg"));
        QVERIFY(!QPixmap(LoginScreen::coverPath(2)).isNull());
    }

    // A frame drawn while the window is still hidden (the host waits for it before it shows
    // the window) leaves the covers alone; they are decoded once the page is on screen.
    void coverWaitsForThePageOnScreen()
    {
        EngineView view(1280, 720);
        auto* app = new CorvantaApp(m_cloud->container());
        view.setRootWidget(app);
        bool drawn = false;
        // The flag is set by the first drawn frame. Without waiting for it, the missing cover
        // below could simply mean that nothing had been drawn yet.
        view.setNextFrameCallback([&drawn] { drawn = true; });
        QTRY_VERIFY(drawn);
        QVERIFY(!view.isVisible());
        auto* page = qobject_cast<LoginScreen*>(app->currentPage());
        QVERIFY(page);
        // Whatever a hidden frame had started would have finished and come back by now.
        QThreadPool::globalInstance()->waitForDone();
        // Work done in the thread pool reports back through the event queue. A few passes are made
        // because handling one event may post the next.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        QVERIFY(!page->hasCover());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY_WITH_TIMEOUT(page->hasCover(), 10000);
    }

    // The cover is loaded off the UI thread; once it has come it shows behind the wash.
    void coverShowsBehindTheWash()
    {
        start();
        LoginScreen* page = login();
        // An eighth of the width from the left and halfway down: well to the left of the card,
        // where only the backdrop is drawn.
        const QPoint spot(page->width() / 8, page->height() / 2);
        QImage bare(page->size(), QImage::Format_ARGB32_Premultiplied);
        {
            // The painter lives in a block of its own, so it has finished with the image before a
            // pixel is read from it.
            QPainter p(&bare);
            p.fillRect(bare.rect(), CorvantaTheme::onSurface());
            QLinearGradient wash(0, 0, bare.width(), 0);
            // The test paints the page's ground colour and wash by itself, without a cover, to
            // know what the spot looks like when no cover has come. These stops therefore have to
            // follow those of the page. The spot lies a quarter of the way from the first stop to
            // the second, where the opacity is about 0.82 - 0.27 / 4 = 0.75.
            wash.setColorAt(0, CorvantaTheme::withOpacity(CorvantaTheme::primary(), 0.82));
            wash.setColorAt(0.5, CorvantaTheme::withOpacity(CorvantaTheme::onSurface(), 0.55));
            wash.setColorAt(1, CorvantaTheme::withOpacity(QColor(0x02, 0x84, 0xC7), 0.35));
            p.fillRect(bare.rect(), wash);
        }
        const QColor washOnly = bare.pixelColor(spot);
        // With the wash covering about three quarters there, a cover changes the colour only a
        // little, so the limit is low: the differences in red, green and blue are added and must
        // exceed 12. Differences of 5, 4 and 3 would still be taken for no cover.
        auto shown = [&] {
            const QImage frame = page->grab().toImage();
            const QColor c = frame.pixelColor(spot * frame.devicePixelRatio());
            return qAbs(c.red() - washOnly.red()) + qAbs(c.green() - washOnly.green()) +
                       qAbs(c.blue() - washOnly.blue()) >
                   12;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 5000);
    }

    // A fade frame redraws the backdrop around the card, never the card's content: the
    // brand image at its top is not painted again while the covers cross-fade in 900 ms.
    void fadeLeavesTheCardAlone()
    {
        start();
        LoginScreen* page = login();
        QTRY_VERIFY_WITH_TIMEOUT(page->hasCover(), 10000);
        QLabel* brand = nullptr;
        // The brand image is recognised as the label that holds a pixmap; labels with text have
        // none.
        for (QLabel* label : page->findChildren<QLabel*>()) {
            if (!label->pixmap().isNull()) {
                brand = label;
            }
        }
        QVERIFY(brand);
        PaintCounter pagePaints(page);
        PaintCounter brandPaints(brand);
        // No stepped clock is used here: the fade comes with the page's own 5 s tick, and 7 s
        // leaves room for it.
        QTRY_VERIFY_WITH_TIMEOUT(page->isFading(), 7000);
        QElapsedTimer fade;
        fade.start();
        // Paints from before the fade, such as the first showing of the page, are none of its
        // doing, so the count starts again here.
        brandPaints.count = 0;
        QTRY_VERIFY_WITH_TIMEOUT(!page->isFading(), 3000);
        // The start and the end of the fade are both noticed by polling, so the measured time can
        // be somewhat shorter than 900 ms; 800 ms still tells a real fade from a jump.
        QVERIFY2(fade.elapsed() >= 800, qPrintable(QString::number(fade.elapsed())));
        // Frames came all through the fade, and the card's content was left as it was.
        QVERIFY2(pagePaints.count >= 5, qPrintable(QString::number(pagePaints.count)));
        QCOMPARE(brandPaints.count, 0);
    }

    // Each cover's backdrop is prepared once for the page's size, off the UI thread: a tick
    // fades the prepared picture in at once and decodes nothing, and a new size prepares the
    // three anew without holding up the UI thread.
    void backdropsArePreparedOncePerSize()
    {
        start();
        LoginScreen* page = login();
        // The count runs over the life of the page and is never set back: three covers at the
        // first size make 3, and the same three after the resize make 6.
        QTRY_COMPARE_WITH_TIMEOUT(page->backdropsPrepared(), 3, 10000);
        // With everything prepared, the tick has to find the page fading already. The check that
        // follows therefore does not wait, and the count is still 3 after the fade.
        QTRY_COMPARE_WITH_TIMEOUT(page->coverIndex(), 1, 7000);
        QVERIFY(page->isFading());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isFading(), 3000);
        QCOMPARE(page->backdropsPrepared(), 3);

        // Watches from before the resize, so that a hold-up of the UI thread caused by the resize
        // itself is measured as well.
        testing::EventLoopChecker checker(50);
        m_hosted->view().resize(1000, 640);
        QTRY_COMPARE_WITH_TIMEOUT(page->backdropsPrepared(), 6, 10000);
        QTRY_VERIFY(checker.waitForTick());
        QVERIFY2(!checker.busyStalled(), qPrintable(QString::number(checker.longestBusyMs())));
        QCOMPARE(page->size(), QSize(1000, 640));
        // Once the preparations have settled, none more was made than the three of each size.
        QTRY_VERIFY(!page->isPreparing());
        QCOMPARE(page->backdropsPrepared(), 6);
    }

    // What the window shows after a fade, and after a resize, is the page as drawn afresh:
    // no frame is left partly blended or stretched, and the card's shadow is whole.
    void screenShowsThePageAsDrawnAfresh()
    {
        start();
        LoginScreen* page = login();
        QTRY_COMPARE_WITH_TIMEOUT(page->backdropsPrepared(), 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(page->isFading(), 7000);
        // The fade's last frame, once it has reached the screen, is the new cover alone.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isFading(), 3000);
        // The fade is over for the page, but its last repaint may still be in the queue. Sending
        // it out and handling the events lets it reach the window before the screen is read.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QString why;
        // The page beside the card has to match exactly, pixel by pixel; `why` then names the
        // number of differences and the place of the first.
        QVERIFY2(screenMatchesPage(page, &why), qPrintable(why));
        QVERIFY(m_hosted->save(QStringLiteral(CORVANTA_SCREENSHOT_DIR), QStringLiteral("login-after-fade")));

        m_hosted->view().resize(1000, 640);
        QTRY_COMPARE_WITH_TIMEOUT(page->backdropsPrepared(), 6, 10000);
        // If a fade is under way when the new size is ready, it has to end first, as the screen
        // and the fresh drawing would be taken at different moments of it.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isFading(), 3000);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY2(screenMatchesPage(page, &why), qPrintable(why));
        QVERIFY(m_hosted->save(QStringLiteral(CORVANTA_SCREENSHOT_DIR), QStringLiteral("login-after-resize")));
    }

    void storedSignInIsRestored()
    {
        startSignedIn();
        QCOMPARE(m_app->router().location(), QStringLiteral("/"));
        // The last request the server has seen carries the stored token, so the restore authorises
        // itself with it and not with something the user typed.
        QCOMPARE(server().last().header("Authorization"), QByteArray("Bearer tok-1"));
    }

    void pageKeysAndDrafts()
    {
        startSignedIn();
        AppRouter& router = m_app->router();
        router.go(QStringLiteral("/?draft=d 1"));
        // A draft on the home location is a studio draft and is sent on to "/ugc". The location
        // keeps the value encoded, as "d%201", while the page key uses it decoded, as "d 1".
        QCOMPARE(router.location(), QStringLiteral("/ugc?draft=d%201"));
        QCOMPARE(m_app->shell()->pageKey(), QStringLiteral("ugc-d 1"));
        router.go(QStringLiteral("/txt2img?draft=t1"));
        // A guarded pointer, because the page is deleted after it has been left: it becomes null
        // then, which is what the test waits for below.
        QPointer<QWidget> first = m_app->currentPage();
        router.go(QStringLiteral("/txt2img?draft=t2"));
        QPointer<QWidget> second = m_app->currentPage();
        QVERIFY(first != second);
        QTRY_VERIFY(!first);  // the page that was left is disposed
        // Going to the location that is already open must keep the very same page object, and with
        // it whatever the user has entered there.
        router.go(QStringLiteral("/txt2img?draft=t2"));
        QCOMPARE(m_app->currentPage(), second.data());
        router.go(QStringLiteral("/txt2img"));
        QPointer<QWidget> plain = m_app->currentPage();
        QCOMPARE(m_app->shell()->pageKey(), QStringLiteral("txt2img-default"));
        // An empty draft counts as no draft: the key stays "txt2img-default", so the page is not
        // replaced.
        router.go(QStringLiteral("/txt2img?draft="));
        QCOMPARE(m_app->currentPage(), plain.data());
        // A location without a route shows its own page; signed out it goes to the login.
        router.go(QStringLiteral("/nowhere"));
        QVERIFY(!m_app->shell());
        QVERIFY(uitest::hasText(m_app, "页面不存在"));
    }

    void railSelection_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("selected");
        QTest::newRow("home") << "/"
                              << "全部";
        QTest::newRow("seedance") << "/img2video-seedance"
                                  << "Seedance";
        // A draft in the query has no say in the selection. Together with the row for
        // "/img2video-seedance" this also shows that tiles are not chosen by the mere beginning of
        // the path, which the two locations share.
        QTest::newRow("img2video") << "/img2video?draft=x"
                                   << "图生视频";
        QTest::newRow("history") << "/history"
                                 << "历史记录";
        QTest::newRow("library") << "/library"
                                 << "模版库";
        QTest::newRow("merge") << "/merge"
                               << "视频合并";
    }
    void railSelection()
    {
        QFETCH(QString, location);
        QFETCH(QString, selected);
        startSignedIn();
        m_app->router().go(location);
        AppShell* shell = m_app->shell();
        // Every one of these tiles is checked in each row, so the test fails both when the right
        // one is not marked and when a second one is marked beside it.
        const QStringList labels{"全部",   "UGC视频",  "模特试衣", "AI识图", "图生图", "文生图", "图生视频", "Seedance",
                                 "对口型", "视频合并", "历史记录", "模版库", "充值",   "设置",   "关于"};
        for (const QString& label : labels) {
            QVERIFY2(shell->tile(label), qPrintable(label));
            QCOMPARE(shell->tile(label)->isSelected(), label == selected);
        }
    }

    void railTaps()
    {
        startSignedIn();
        AppRouter& router = m_app->router();
        // The draft matters here: a tap on the tile of the module that is already open must not go
        // to its plain location, which would drop the draft and replace the page.
        router.go(QStringLiteral("/txt2img?draft=t1"));
        QWidget* page = m_app->currentPage();
        uitest::click(m_app->shell()->tile("文生图"));
        QCOMPARE(router.location(), QStringLiteral("/txt2img?draft=t1"));
        QCOMPARE(m_app->currentPage(), page);
        uitest::click(m_app->shell()->tile("历史记录"));
        QCOMPARE(router.location(), QStringLiteral("/history"));
        int changes = 0;
        // Connected only once the history page is open, so that the counter sees nothing but the
        // second tap on the same tile.
        connect(&router, &AppRouter::locationChanged, this, [&changes] { ++changes; });
        uitest::click(m_app->shell()->tile("历史记录"));
        QCOMPARE(changes, 0);
        uitest::click(m_app->shell()->tile("全部"));
        QCOMPARE(router.location(), QStringLiteral("/"));
    }

    void moduleCardOpensItsModule()
    {
        startSignedIn();
        QWidget* grid = m_app->currentPage();
        QWidget* card = nullptr;
        // The card is looked up by its accessible name, since its visible text may be spread over
        // several child widgets.
        for (QWidget* w : grid->findChildren<QWidget*>()) {
            if (w->accessibleName() == QStringLiteral("图生视频 · Seedance")) {
                card = w;
            }
        }
        QVERIFY(card);
        uitest::click(card);
        // The card must do all that the rail tile does: change the location and mark the module's
        // tile as selected.
        QCOMPARE(m_app->router().location(), QStringLiteral("/img2video-seedance"));
        QVERIFY(m_app->shell()->tile("Seedance")->isSelected());
        // The module page's back button leads home.
        uitest::click(uitest::button(m_app->currentPage(), "返回全部模块"));
        QCOMPARE(m_app->router().location(), QStringLiteral("/"));
    }

    void logoutReturnsToTheLoginPage()
    {
        startSignedIn();
        server().on("POST", "/api/v1/auth/logout", FakeAnswer::json(Json{{"ok", true}}));
        // Signing out from an inner page shows that the way to the login does not depend on being
        // at home.
        m_app->router().go(QStringLiteral("/lipsync"));
        uitest::click(uitest::button(m_app, "退出登录"));
        QTRY_VERIFY(login());
        QCOMPARE(m_app->router().location(), QStringLiteral("/login"));
        QCOMPARE(server().countOf("POST", "/api/v1/auth/logout"), 1);
        // The stored token has to go as well, or the next start would sign the user in again.
        QVERIFY(!testing::await(LocalPrefs::getToken()).has_value());
    }

    // After a sign-out the keyboard is in the e-mail field, so what the user types next
    // is not lost; with the keyboard's own path out as well as the mouse's.
    void signOutLeavesTheKeyboardInTheEmailField_data()
    {
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("click") << false;
        QTest::newRow("space") << true;
    }
    void signOutLeavesTheKeyboardInTheEmailField()
    {
        QFETCH(bool, byKeyboard);
        startSignedIn();
        activate();
        server().on("POST", "/api/v1/auth/logout", FakeAnswer::json(Json{{"ok", true}}));
        m_app->router().go(QStringLiteral("/txt2img"));
        // Looked up in the whole app rather than on the current page, because the button belongs
        // to the frame around the pages.
        QAbstractButton* out = uitest::button(m_app, "退出登录");
        QVERIFY(out);
        if (byKeyboard) {
            // Gives the button the focus as the Tab key would and then presses Space, so the
            // button that had the keyboard disappears together with the workbench.
            out->setFocus(Qt::TabFocusReason);
            QTest::keyClick(out, Qt::Key_Space);
        } else {
            uitest::click(out);
        }
        QTRY_VERIFY(login());
        QLineEdit* email = field(m_app, "邮箱");
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(email));
        // Typed into whatever has the keyboard and then read from the e-mail field: the text
        // arrives there only if the focus is really in it.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("b@c.d"));
        QCOMPARE(email->text(), QStringLiteral("b@c.d"));
    }

    // The mode switch is a button for the keyboard too: Space, Enter and Return switch as a
    // click does.
    void modeSwitchTakesTheKeys_data()
    {
        // The keys are stored as plain numbers, as int needs no declaration to be used as a data
        // column, and are turned back into Qt::Key in the test.
        QTest::addColumn<int>("key");
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter") << int(Qt::Key_Enter);
    }
    void modeSwitchTakesTheKeys()
    {
        QFETCH(int, key);
        start();
        QTRY_VERIFY(login());
        activate();
        QAbstractButton* toRegister = uitest::button(m_app, "没有账号？注册");
        QVERIFY(toRegister);
        // Only the first switch is given the focus by the test.
        toRegister->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(toRegister->hasFocus());
        QTest::keyClick(toRegister, Qt::Key(key));
        QTRY_VERIFY(uitest::hasText(m_app, "注册云账号"));
        QVERIFY(field(m_app, "昵称（可选）"));
        QAbstractButton* back = uitest::button(m_app, "已有账号？去登录");
        QVERIFY(back);
        // After the switch the keyboard has to be on the button that leads back already, so the
        // same key pressed again returns to the login without any Tab in between.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(back));
        QTest::keyClick(back, Qt::Key(key));
        QTRY_VERIFY(uitest::hasText(m_app, "登录云账号"));
    }

    // A filled button shows its keyboard focus as an outlined one does: a ring that the
    // button drawn without the focus does not have.
    void filledButtonShowsItsFocus_data()
    {
        // The roles travel as numbers and are cast back in the test. The rows differ only in the
        // role, so each style has to meet the same measure.
        QTest::addColumn<int>("role");
        QTest::newRow("filled") << int(CorvantaTheme::Role::Filled);
        QTest::newRow("outlined") << int(CorvantaTheme::Role::Outlined);
        QTest::newRow("tonal") << int(CorvantaTheme::Role::Tonal);
        QTest::newRow("text") << int(CorvantaTheme::Role::Text);
    }
    void filledButtonShowsItsFocus()
    {
        QFETCH(int, role);
        start();
        QTRY_VERIFY(login());
        activate();
        // A button of that role on the sign-in card, in its free top corner.
        auto* submit = qobject_cast<QPushButton*>(uitest::button(m_app, "登录"));
        QVERIFY(submit);
        auto* button = new QPushButton(QStringLiteral("保存"), submit->parentWidget());
        // The role is set before the button is shown, so both pictures are drawn in the style
        // under test. The button is placed by hand and raised, to keep the layout or another child
        // from covering it.
        CorvantaTheme::setRole(button, CorvantaTheme::Role(role));
        button->resize(120, 44);
        button->move(24, 24);
        button->show();
        button->raise();
        const auto edgeOf = [button] {
            const QImage shot = button->grab().toImage();
            // The outer band of the button, around its label: where a focus ring stands.
            QList<QRgb> edge;
            // The band is 6 widget units wide and is scaled to device pixels. At a ratio of 1, a
            // picture of 120 by 44 has 5280 pixels, of which the inner 108 by 32 are left out, so
            // 1824 are compared.
            const int band = 6 * int(shot.devicePixelRatio());
            for (int y = 0; y < shot.height(); ++y) {
                for (int x = 0; x < shot.width(); ++x) {
                    if (x < band || y < band || x >= shot.width() - band || y >= shot.height() - band) {
                        edge << shot.pixel(x, y);
                    }
                }
            }
            return edge;
        };
        // The sign-in button takes the keyboard first, so that the picture without focus is
        // certain to be one and the Tab presses have a place to start from.
        submit->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(submit->hasFocus());
        const QList<QRgb> idle = edgeOf();
        // Reached by Tab, as the keyboard reaches it: the style marks keyboard focus only.
        for (int i = 0; i < 20 && !button->hasFocus(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QVERIFY(button->hasFocus());
        const QList<QRgb> focused = edgeOf();
        int changed = 0;
        for (int i = 0; i < idle.size(); ++i) {
            // A pixel counts as changed when its grey value moves by more than 40 out of 255,
            // which leaves out slight shifts in shade. Of the 1824 pixels in the example more than
            // 364 have to change.
            changed += qAbs(qGray(idle[i]) - qGray(focused[i])) > 40 ? 1 : 0;
        }
        // A ring round the button, not a pixel or two.
        QVERIFY2(changed > idle.size() / 5, qPrintable(QStringLiteral("%1 of %2").arg(changed).arg(idle.size())));
        QVERIFY(m_hosted->save(QStringLiteral(CORVANTA_SCREENSHOT_DIR),
                               QStringLiteral("focus-ring-") + QString::fromLatin1(QTest::currentDataTag())));
    }

    void signOutByAFailedRefreshClosesDialogs_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("shown");
        QTest::newRow("settings") << "设置" << QString();  // the server address
        QTest::newRow("billing") << "充值"
                                 << "充值 / 钱包";
    }
    void signOutByAFailedRefreshClosesDialogs()
    {
        QFETCH(QString, tile);
        QFETCH(QString, shown);
        startSignedIn();
        // The _data function runs before init() has loaded the configuration, so the settings row
        // leaves its text empty and the address is read here.
        if (shown.isEmpty()) {
            shown = AppConfig::apiBase();
        }
        serveBilling();
        uitest::click(m_app->shell()->tile(tile));
        QTRY_VERIFY(m_app->findChild<OverlayDialog*>());
        // Waiting for the text as well as the dialog makes sure that its disappearance below means
        // something.
        QTRY_VERIFY(uitest::hasText(m_app, shown));
        // From now on the server refuses the session. The refresh that follows is started from
        // outside the dialog, as any background refresh might be, and nobody closes the dialog by
        // hand.
        server().on("GET", "/api/v1/auth/me", FakeAnswer::json(Json{{"ok", false}}, 401));
        testing::await(m_cloud->container().read(authUserProvider).refresh());
        QTRY_VERIFY(login());
        QTRY_VERIFY(!m_app->findChild<OverlayDialog*>());
        // The dialog object is gone, and its text must not be found on the login page either.
        QVERIFY(!uitest::hasText(m_app, shown));
    }

    void framedDialogKeepsTabAndEscapeInside()
    {
        startSignedIn();
        // The control that had the keyboard before the dialog opened gets it back after.
        QPushButton* opener = focusedOpener();
        QVERIFY(opener);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        auto* first = new QLineEdit(body);
        auto* second = new QLineEdit(body);
        auto* action = new QPushButton(QStringLiteral("保存"), body);
        column->addWidget(first);
        column->addWidget(second);
        column->addWidget(action);
        // Shared with the waiting coroutine, so that it can still write its answer if a failed
        // check has ended this function. The outer optional tells "not answered yet" from
        // "answered with nothing".
        auto answer = std::make_shared<std::optional<QVariant>>();
        // The coroutine takes its arguments by value and captures nothing: they are kept in its
        // own frame, and it may go on after the lambda has gone.
        auto keep = [](std::shared_ptr<std::optional<QVariant>> out, QCoro::Task<QVariant> shown) -> QCoro::Task<> {
            *out = co_await std::move(shown);
        };
        keep(answer, showCvDialog(m_hosted->context(), QStringLiteral("表单"), mi::settings, body));
        OverlayDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = m_app->findChild<OverlayDialog*>()) && dialog->isVisible());
        activate();
        // The dialog holds the focus from the start, not the page behind it.
        QTRY_VERIFY(QApplication::focusWidget() && dialog->isAncestorOf(QApplication::focusWidget()));
        // Round and round both ways: every stop is a control of the box, and each is reached.
        QSet<QWidget*> reached;
        for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            // Twelve presses in each direction are more than the box has fields of its own, so the
            // focus passes the last control and has to come round to the first instead of leaving
            // the box.
            for (int i = 0; i < 12; ++i) {
                QTest::keyClick(QApplication::focusWidget(), key);
                QWidget* focused = QApplication::focusWidget();
                QVERIFY2(focused && dialog->box()->isAncestorOf(focused),
                         qPrintable(focused ? focused->metaObject()->className() : QStringLiteral("nothing")));
                reached.insert(focused);
            }
        }
        QVERIFY(reached.contains(first) && reached.contains(second) && reached.contains(action));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(answer->has_value());
        // Escape answers with an invalid value, which a caller can tell from any real result.
        QVERIFY(!answer->value().isValid());
        QTRY_VERIFY(!m_app->findChild<OverlayDialog*>());
        QCOMPARE(QApplication::focusWidget(), opener);
    }

    // However a dialog goes (closed, hidden, deleted while shown), the control that had the
    // keyboard before it opened has it again.
    // A dialog may open while the user is in another window (one that the work opens): it
    // gives the keyboard back all the same once the user is back and closes it.
    void dialogGivesTheKeyboardBackHoweverItGoes_data()
    {
        // The value chooses the branch in the test; "deleted later" has no comparison of its own
        // and is what the last branch stands for.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("openedAway");
        QTest::newRow("closed") << "closed" << false;
        QTest::newRow("hidden") << "hidden" << false;
        QTest::newRow("deleted") << "deleted" << false;
        QTest::newRow("deleted later") << "deleted later" << false;
        QTest::newRow("closed, opened while away") << "closed" << true;
        QTest::newRow("deleted, opened while away") << "deleted" << true;
    }
    void dialogGivesTheKeyboardBackHoweverItGoes()
    {
        QFETCH(QString, how);
        QFETCH(bool, openedAway);
        startSignedIn();
        QPushButton* opener = focusedOpener();
        QVERIFY(opener);
        // Another program's window has the keyboard while the dialog opens.
        QLineEdit elsewhere;
        if (openedAway) {
            elsewhere.show();
            elsewhere.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
            elsewhere.setFocus(Qt::ActiveWindowFocusReason);
            // Makes sure the other window's field really has the keyboard. The dialog then opens
            // at a moment when the opener is not the application's focus widget, so it cannot
            // learn whom to give the keyboard back to by asking for that.
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(&elsewhere));
        }
        // Guarded, as two of the ways below delete the dialog and the pointer then has to read as
        // null.
        QPointer<OverlayDialog> dialog = new OverlayDialog(m_hosted->context().host);
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->addWidget(new QLineEdit(box));
        dialog->setBox(box, 400, 28, 0.9);
        dialog->open();
        if (openedAway) {
            // Opened in a window that is not active, the dialog must show all the same; the user's
            // return is played by activate(), and only then can it take the keyboard.
            QVERIFY(dialog->isVisible());
            activate();
        }
        QTRY_VERIFY(QApplication::focusWidget() && dialog->isAncestorOf(QApplication::focusWidget()));
        if (how == QLatin1String("closed")) {
            dialog->dismiss();
        } else if (how == QLatin1String("hidden")) {
            dialog->hide();
        } else if (how == QLatin1String("deleted")) {
            delete dialog;
        } else {
            dialog->deleteLater();
        }
        // Covers every way out: the deleted dialog reads as null, the closed or hidden one may
        // still exist but is not visible.
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), opener);
        // Removes a dialog that was only hidden and does nothing if it has gone already. The
        // second comparison shows that this late deletion does not move the keyboard again.
        delete dialog;
        QCOMPARE(QApplication::focusWidget(), opener);
    }

    // About, then its update dialog over it: closing the top one gives the keyboard back to
    // About, and Tab never reaches the page under them.
    void nestedDialogGivesTheKeyboardBack()
    {
        startSignedIn();
        server().on("GET", "/api/v1/site/app/update",
                    FakeAnswer::json(Json{{"update_available", true}, {"latest", "1.2.0"}, {"url", "/dl/c.exe"}}));
        activate();
        const QString location = m_app->router().location();
        // Opening the update dialog from the button in About puts one dialog over another; each
        // has to remember its own predecessor, the page for About and About for the update dialog.
        uitest::click(m_app->shell()->tile("关于"));
        QTRY_VERIFY(uitest::button(m_app, "检查更新"));
        uitest::click(uitest::button(m_app, "检查更新"));
        QTRY_VERIFY(uitest::hasText(m_app, "发现新版本 1.2.0"));
        QList<OverlayDialog*> dialogs = m_app->findChildren<OverlayDialog*>();
        QCOMPARE(dialogs.size(), 2);
        // The order of the found children is not relied on: About is the dialog that contains the
        // button for the check, and the other one is the update dialog.
        OverlayDialog* about = dialogs[0]->isAncestorOf(uitest::button(m_app, "检查更新")) ? dialogs[0] : dialogs[1];
        OverlayDialog* update = about == dialogs[0] ? dialogs[1] : dialogs[0];
        QTRY_VERIFY(QApplication::focusWidget() && update->isAncestorOf(QApplication::focusWidget()));
        // Simulated keys need a receiver. When nothing has the focus the window gets them, so the
        // test fails at a check and not on a null pointer.
        const auto keyboard = [this] {
            QWidget* focused = QApplication::focusWidget();
            return focused ? focused : m_app->window();
        };
        // Only the dialog on top may react to Escape. About must still be there afterwards, with
        // the keyboard back in it.
        QTest::keyClick(keyboard(), Qt::Key_Escape);
        QTRY_VERIFY(!update->isVisible());
        QTRY_VERIFY(QApplication::focusWidget() && about->isAncestorOf(QApplication::focusWidget()));
        for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            for (int i = 0; i < 8; ++i) {
                QTest::keyClick(keyboard(), key);
                QWidget* focused = QApplication::focusWidget();
                QVERIFY2(focused && about->box()->isAncestorOf(focused),
                         qPrintable(focused ? focused->metaObject()->className() : QStringLiteral("nothing")));
            }
        }
        // None of the keys has reached the page beneath and led it somewhere else.
        QCOMPARE(m_app->router().location(), location);
        QVERIFY(m_hosted->save(QStringLiteral(CORVANTA_SCREENSHOT_DIR), QStringLiteral("about-after-update-dialog")));
        QTest::keyClick(keyboard(), Qt::Key_Escape);
        QTRY_VERIFY(!m_app->findChild<OverlayDialog*>());
        QCOMPARE(m_app->router().location(), location);
    }

    // A double click on a rail tile: the first click opens the dialog, the second press lands
    // on its barrier and must not close it.
    void doubleClickOnATileKeepsItsDialog_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::newRow("settings") << "设置";
        QTest::newRow("billing") << "充值";
        QTest::newRow("about") << "关于";
    }
    void doubleClickOnATileKeepsItsDialog()
    {
        QFETCH(QString, tile);
        // Tall enough for the whole rail: the press goes where a user's would.
        startSignedIn(QSize(1280, 1000));
        serveBilling();
        activate();
        QWidget* target = m_app->shell()->tile(tile);
        // Taken before anything opens, so both clicks go to the same point of the window even
        // though a dialog covers the tile by the time of the second.
        const QPointF at = pointOnScreen(target);
        QVERIFY(m_app->window()->rect().contains(at.toPoint()) && !target->rect().isEmpty());
        OverlayDialog* dialog = nullptr;
        // Remembers the dialog that the first click opened. The comparison below is with this very
        // object, so a dialog that was closed and replaced by a new one would not pass.
        doubleClickAt(at, [&] { QTRY_VERIFY((dialog = m_app->findChild<OverlayDialog*>()) && dialog->isVisible()); });
        testing::settleBackgroundWork();
        QVERIFY(m_app->findChild<OverlayDialog*>() == dialog && dialog->isVisible());
        QVERIFY(m_hosted->save(QStringLiteral(CORVANTA_SCREENSHOT_DIR), QStringLiteral("double-click-") + tile));
        // A later single press on the barrier still closes it.
        QTest::mouseClick(dialog, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTRY_VERIFY(!m_app->findChild<OverlayDialog*>());
    }

    // The mirror: a double click that begins on a dialog (its barrier or a button that closes
    // it) ends with the dialog gone, and neither its release nor its second press acts on
    // what lies under the pointer then.
    void doubleClickOnADialogActsOnNothingBeneath_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("target");  // what lies under the pointer
        QTest::addColumn<bool>("onButton");   // the double click is on the dialog's "取消"
        QTest::newRow("billing over the rail's settings") << "/"
                                                          << "设置" << false;
        QTest::newRow("prompt picker over 开始生成") << "/txt2img"
                                                     << "开始生成" << false;
        QTest::newRow("delete confirmation over a history card") << "/history"
                                                                 << "card" << false;
        QTest::newRow("its 取消 over a history card") << "/history"
                                                      << "card" << true;
    }
    void doubleClickOnADialogActsOnNothingBeneath()
    {
        QFETCH(QString, location);
        QFETCH(QString, target);
        QFETCH(bool, onButton);
        for (int i = 0; i < 6; ++i) {
            // The records lie one minute apart, the first being the newest: record 2 gets
            // 1'700'000'000'000 - 120'000 = 1'699'999'880'000. Different times and ids keep six
            // separate cards in the list.
            const qint64 at = 1'700'000'000'000 - i * 60'000;
            const TaskHistoryItem record(QStringLiteral("txt2img-%1-00000%2").arg(at).arg(i), TaskModule::txt2img, at,
                                         at, QStringLiteral("任务 %1").arg(i + 1), std::nullopt, std::nullopt, 0,
                                         Json::object());
            // Stored for the account that startSignedIn() signs in, and before the app starts, so
            // the history page finds them on its first load.
            testing::await(TaskHistoryStore().save(record, QStringLiteral("a@b.c")));
        }
        startSignedIn(QSize(1280, 1000));
        serveBilling();
        // The server would accept a job, so a generation started by the stray press would get
        // through and be counted, not fail unnoticed.
        server().on("POST", "/api/v1/ai/txt2img", FakeAnswer::json(Json{{"id", "job-1"}, {"status", "queued"}}));
        activate();
        m_app->router().go(location);
        QTRY_VERIFY(m_app->currentPage());
        QWidget* page = m_app->currentPage();
        // Null on every page but the history; the branches that use it are reached only with
        // "/history".
        auto* history = qobject_cast<HistoryScreen*>(page);
        QWidget* under = nullptr;
        if (location == QLatin1String("/")) {
            // The dialog is opened from one tile while the target is its neighbour: had the second
            // press reached the rail, another dialog would open.
            under = m_app->shell()->tile(target);
            uitest::click(m_app->shell()->tile("充值"));
            QTRY_VERIFY(uitest::hasText(m_app, QStringLiteral("当前算力："), true));
        } else if (location == QLatin1String("/txt2img")) {
            // With a prompt, "开始生成" would start a job.
            auto* prompt = page->findChild<QPlainTextEdit*>();
            QVERIFY(prompt);
            prompt->setPlainText(QStringLiteral("海边的清晨"));
            under = uitest::button(page, target);
            QVERIFY(under);
            // Called for its scrolling only; the point itself is worked out later, when the box of
            // the dialog is known.
            pointOnScreen(under);
            uitest::click(uitest::button(page, "从 Prompt 库选用"));
        } else {
            QTRY_VERIFY(history && history->shownCards().size() == 6);
            // A card in the middle of the list, so that the confirmation dialog comes to lie over
            // cards and there is something beneath to hit.
            under = history->shownCards()[2];
            pointOnScreen(under);
            uitest::click(history->shownCards()[2]->deleteButton());
        }
        OverlayDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = m_app->findChild<OverlayDialog*>()) && dialog->isVisible());
        // The point pressed: the dialog's "取消", or the barrier over the target (a card's
        // text, left of the dialog's box).
        QPointF at;
        // On the button the order is reversed: the point is fixed by "取消", and the target is
        // whichever card lies beneath it. If there is none, the check further down fails, as the
        // row would prove nothing.
        if (onButton) {
            QAbstractButton* cancel = nullptr;
            QTRY_VERIFY((cancel = uitest::button(dialog, "取消")) && !cancel->rect().isEmpty());
            at = pointOnScreen(cancel);
            under = nullptr;
            for (HistoryCard* card : history->shownCards()) {
                if (card->rect().contains(card->mapFrom(m_app->window(), at.toPoint()))) {
                    under = card;
                }
            }
        } else {
            // A point of the target that the box leaves free, inside the window.
            const QRect box = qobject_cast<CardFrame*>(dialog->box())
                                  ? qobject_cast<CardFrame*>(dialog->box())->boxRect().translated(dialog->box()->pos())
                                  : dialog->box()->geometry();
            const QRect area = under->rect();
            // Points along the middle height of the target: for one 200 wide they lie at 100, 20,
            // 180, 50 and 150 from its left edge. The first that is inside the window and not
            // under the box is used, so the centre is preferred.
            for (const qreal share : {0.5, 0.1, 0.9, 0.25, 0.75}) {
                const QPointF inWindow =
                    under->mapTo(m_app->window(), QPointF(area.left() + share * area.width(), area.center().y()));
                if (m_app->window()->rect().contains(inWindow.toPoint()) &&
                    !box.contains(dialog->mapFrom(m_app->window(), inWindow.toPoint()))) {
                    at = inWindow;
                    break;
                }
            }
            QVERIFY2(!at.isNull(), "the dialog's box covers the whole target");
        }
        // What lies there once the dialog has gone is the target.
        QVERIFY(under && under->rect().contains(under->mapFrom(m_app->window(), at.toPoint())));
        QVERIFY(m_hosted->save(QStringLiteral(CORVANTA_SCREENSHOT_DIR),
                               QStringLiteral("double-click-dialog-") +
                                   QString::fromUtf8(QTest::currentDataTag()).replace(' ', '-') + "-before"));
        // Waits until the dialog has gone, so the second press falls on the bare page. The gesture
        // as a whole still belongs to the dialog, and the page must not take it.
        doubleClickAt(at, [&] { QTRY_VERIFY(!m_app->findChild<OverlayDialog*>()); });
        testing::settleBackgroundWork();
        QVERIFY(m_hosted->save(QStringLiteral(CORVANTA_SCREENSHOT_DIR),
                               QStringLiteral("double-click-dialog-") +
                                   QString::fromUtf8(QTest::currentDataTag()).replace(' ', '-') + "-after"));
        QVERIFY2(!m_app->findChild<OverlayDialog*>(), "a dialog opened");
        QCOMPARE(m_app->router().location(), location);
        // No run began: the button would read "生成中…" from the click on.
        if (location == QLatin1String("/txt2img")) {
            // The button is looked up again by its text. Had a run begun, the text would have
            // changed and nothing would be found.
            QAbstractButton* run = uitest::button(page, target);
            QVERIFY(run && run->isEnabled());
        }
        QCOMPARE(server().countOf("POST", "/api/v1/ai/txt2img"), 0);
        // The second press did not press it either (a button held down by it would click on
        // the next release over it).
        if (const auto* pressed = qobject_cast<QAbstractButton*>(under)) {
            QVERIFY(!pressed->isDown());
        }
        // The next click is the user's own again.
        if (location == QLatin1String("/")) {
            // Ignoring the rest of one gesture must not become a lasting deafness: an ordinary
            // click on the same tile has to open its dialog.
            uitest::click(under);
            QTRY_VERIFY(m_app->findChild<OverlayDialog*>());
        }
    }

    void startedTaskFailure_data()
    {
        QTest::addColumn<bool>("ownerKept");
        QTest::newRow("owner still there") << true;
        QTest::newRow("owner gone") << false;
    }
    void startedTaskFailure()
    {
        QFETCH(bool, ownerKept);
        startSignedIn();
        auto* owner = new QWidget(m_app->shell());
        // Shared, because the coroutine has to report that it is about to throw even after the
        // owner has been deleted.
        auto failing = std::make_shared<bool>(false);
        auto task = [](std::shared_ptr<bool> failing) -> QCoro::Task<> {
            // The pause puts the failure after startTask() has returned, which leaves time to
            // delete the owner while the task is still running.
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
            *failing = true;
            throw std::runtime_error("HTTP 429 Too Many Requests");
        };
        startTask(owner, m_hosted->context(), task(failing));
        if (!ownerKept) {
            delete owner;
        }
        QTRY_VERIFY(*failing);
        if (ownerKept) {
            // The user sees the notice for too many requests, not the raw "HTTP 429" text of the
            // exception.
            QTRY_VERIFY(NoticeOverlay::current(m_app));
            QCOMPARE(NoticeOverlay::current(m_app)->text(), QStringLiteral("请求过于频繁，请稍后再试。"));
        } else {
            // The notice would be up in the turn the failure escaped.
            QTest::qWait(0);
            QVERIFY(!NoticeOverlay::current(m_app));
        }
    }

    void billingPanel()
    {
        startSignedIn();
        // All answers are registered before the dialog opens, because its load asks for wallet,
        // transactions and requests at once after opening.
        server().on("GET", "/api/v1/billing/wallet",
                    FakeAnswer::json(Json{{"credits", 12}, {"recharge_hint", "转账后填写参考号"}}));
        server().on(
            "GET", "/api/v1/billing/transactions",
            FakeAnswer::json(Json{{"items", Json::array({Json{{"amount", 5}, {"note", "充值"}},
                                                         Json{{"amount", -3}, {"note", ""}}, Json{{"amount", 0}}})}}));
        server().on(
            "GET", "/api/v1/billing/recharge-requests",
            FakeAnswer::json(Json{{"items", Json::array({Json{{"credits_requested", 100},
                                                              {"status", "pending"},
                                                              {"amount_cny", 10},
                                                              {"reference_no", "R1"}},
                                                         Json{{"credits_requested", 50}, {"status", "ok"}}})}}));
        server().on("POST", "/api/v1/billing/recharge-requests", FakeAnswer::json(Json{{"ok", true}}));
        m_app->router().go(QStringLiteral("/merge"));
        uitest::click(m_app->shell()->tile("充值"));
        QTRY_VERIFY(uitest::hasText(m_app, "当前算力：12.0"));
        // The dialog opens over the module page and leaves the location alone, unlike the tiles
        // that lead to a page.
        QCOMPARE(m_app->router().location(), QStringLiteral("/merge"));
        QVERIFY(uitest::hasText(m_app, "充值 / 钱包"));
        QVERIFY(uitest::hasText(m_app, "转账后填写参考号"));
        QTRY_VERIFY(uitest::hasText(m_app, "100 积分 · pending"));
        QVERIFY(uitest::hasText(m_app, "¥10 R1"));
        QVERIFY(uitest::hasText(m_app, "50 积分 · ok"));
        QVERIFY(uitest::hasText(m_app, "¥0 "));
        QVERIFY(uitest::hasText(m_app, "充值"));
        // Red below zero, teal otherwise: the property the sheet selects on and the drawn text.
        auto sign = [this](const char* text) {
            // A label that is not found gives "missing" and not an empty text, so the failure says
            // which of the two was wrong.
            QLabel* l = uitest::label(m_app, QString::fromUtf8(text));
            return l ? l->property("cvSign").toString() : QString("missing");
        };
        auto colour = [this](const char* text) {
            QLabel* l = uitest::label(m_app, QString::fromUtf8(text));
            return l ? uitest::inkOf(l) : QColor();
        };
        QCOMPARE(sign("+5"), QStringLiteral("positive"));
        QCOMPARE(sign("-3"), QStringLiteral("negative"));
        QCOMPARE(sign("0"), QStringLiteral("positive"));
        QCOMPARE(colour("+5"), QColor(0x0F, 0x76, 0x6E));
        QCOMPARE(colour("-3"), QColor(0xDC, 0x26, 0x26));
        QCOMPARE(colour("0"), QColor(0x0F, 0x76, 0x6E));
        // One amount per movement, no more and no fewer.
        int amounts = 0;
        for (QLabel* l : m_app->findChildren<QLabel*>(QStringLiteral("cvAmount"))) {
            // Adds 1 for a visible label and 0 for a hidden one, so rows that are kept but not
            // shown do not count.
            amounts += l->isVisible();
        }
        QCOMPARE(amounts, 3);
        int untitled = 0;
        for (QLabel* l : m_app->findChildren<QLabel*>()) {
            untitled += l->isVisible() && l->text() == QStringLiteral("变动");
        }
        QCOMPARE(untitled, 2);
        // The load re-reads the signed-in user.
        const int meBefore = server().countOf("GET", "/api/v1/auth/me");
        // At least two: one from restoring the sign-in and one from the dialog's load. The number
        // is kept because the reload after the submission has to add exactly one more.
        QVERIFY(meBefore >= 2);

        // Submit: "abc" credits go out as 0; the notice shows; the lists and user reload.
        QLineEdit* credits = field(m_app, "申请积分");
        QCOMPARE(credits->text(), QStringLiteral("100"));
        QCOMPARE(field(m_app, "实付金额(元)")->text(), QStringLiteral("0"));
        // The amount field is not cleared in the same way: ".5" joins the "0" already there and
        // goes out as 0.5. Letters in the credits field do not stop the submission.
        credits->clear();
        QTest::keyClicks(credits, "abc");
        QTest::keyClicks(field(m_app, "实付金额(元)"), ".5");
        QTest::keyClicks(field(m_app, "转账参考号"), " R9 ");
        field(m_app, "备注")->insert(QStringLiteral("周末"));
        // The form shows again once the load's user refresh is answered.
        QTRY_VERIFY(uitest::button(m_app, "提交申请")->isVisible());
        uitest::click(uitest::button(m_app, "提交申请"));
        QTRY_VERIFY(NoticeOverlay::current(m_app));
        QCOMPARE(NoticeOverlay::current(m_app)->text(), QStringLiteral("充值申请已提交，等待审核"));
        const Json body = *server().requestsTo("POST", "/api/v1/billing/recharge-requests").value(0).json;
        QCOMPARE(body["credits_requested"].get<double>(), 0.0);
        QCOMPARE(body["amount_cny"].get<double>(), 0.5);
        // The reference is sent without the spaces typed round it.
        QCOMPARE(json::textOr(body, "reference_no"), QStringLiteral("R9"));
        QCOMPARE(json::textOr(body, "note"), QStringLiteral("周末"));
        // The first load and the one after the submission make two; the user is likewise read once
        // more, as the submission may have changed the balance.
        QTRY_COMPARE(server().countOf("GET", "/api/v1/billing/wallet"), 2);
        QTRY_COMPARE(server().countOf("GET", "/api/v1/auth/me"), meBefore + 1);
        // The reload renews the lists but leaves the form alone: the field still shows what the
        // user typed, not the 0 that was sent.
        QCOMPARE(credits->text(), QStringLiteral("abc"));
    }

    void billingSubmitsOnceAndNeverLoadsTwiceAtOnce()
    {
        startSignedIn();
        serveBilling();
        // The first listing is quick; later ones are slow, so a refresh is still out when the
        // submission is answered.
        server().onSequence(
            "GET", "/api/v1/billing/wallet",
            {FakeAnswer::json(Json{{"credits", 12}}), FakeAnswer::json(Json{{"credits", 12}}).delayed(1200)});
        // Takes 400 ms, long enough for the further presses below to arrive while the first
        // submission is still out.
        server().on("POST", "/api/v1/billing/recharge-requests", FakeAnswer::json(Json{{"ok", true}}).delayed(400));
        uitest::click(m_app->shell()->tile("充值"));
        QTRY_VERIFY(uitest::hasText(m_app, "当前算力：12.0"));
        QAbstractButton* submit = uitest::button(m_app, "提交申请");
        QTRY_VERIFY(submit->isVisible() && submit->isEnabled());
        uitest::click(submit);
        // The second click and the Space key come while the button is disabled and must not send
        // anything; the count of one POST at the end proves it.
        uitest::click(submit);
        QTest::keyClick(submit, Qt::Key_Space);
        QVERIFY(!submit->isEnabled());
        // Starts the slow reload. Its wallet answer takes 1200 ms, so it is still under way when
        // the submission is answered after about 400 ms and asks for a load of its own.
        uitest::click(uitest::button(m_app, "刷新"));
        QVERIFY(server().waitForAnswersTo("POST", "/api/v1/billing/recharge-requests", 1));
        QTRY_VERIFY(NoticeOverlay::current(m_app));
        QCOMPARE(NoticeOverlay::current(m_app)->text(), QStringLiteral("充值申请已提交，等待审核"));
        QVERIFY(server().waitForAnswersTo("GET", "/api/v1/billing/wallet", 2));
        // Waits until both buttons are free again, which means that nothing is under way any more.
        // Only then do the counts say something: the first load and the refresh make two, and the
        // submission has not added a third.
        QTRY_VERIFY(submit->isVisible() && submit->isEnabled() && uitest::button(m_app, "刷新")->isEnabled());
        QCOMPARE(server().countOf("POST", "/api/v1/billing/recharge-requests"), 1);
        QCOMPARE(server().countOf("GET", "/api/v1/billing/wallet"), 2);
    }

    void closedBillingDialogSendsNoMoreOfItsLoad()
    {
        startSignedIn();
        serveBilling();
        // The delay keeps the load at its first request. The lists are asked for only after the
        // wallet has answered, so closing the dialog in between has to stop them.
        server().on("GET", "/api/v1/billing/wallet", FakeAnswer::json(Json{{"credits", 12}}).delayed(400));
        uitest::click(m_app->shell()->tile("充值"));
        OverlayDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = m_app->findChild<OverlayDialog*>()));
        // The request must be out before the dialog is closed; otherwise the zeros below could
        // come from a load that never began.
        QTRY_COMPARE(server().countOf("GET", "/api/v1/billing/wallet"), 1);
        dialog->dismiss();
        QTRY_VERIFY(!m_app->findChild<OverlayDialog*>());
        // The late answer has to arrive, since it is at this point that a load still alive would
        // go on to the lists.
        QVERIFY(server().waitForAnswersTo("GET", "/api/v1/billing/wallet", 1));
        // Anything the old load still sent on that answer reaches the server before this ends.
        m_cloud->settleAnswers();
        QCOMPARE(server().countOf("GET", "/api/v1/billing/transactions"), 0);
        QCOMPARE(server().countOf("GET", "/api/v1/billing/recharge-requests"), 0);
    }

    void billingCredits_data()
    {
        QTest::addColumn<QByteArray>("wallet");
        QTest::addColumn<QString>("shown");
        // A number in quotation marks is not taken as a number and reads as 0.0, the same as a
        // missing one. A real number is shown with one decimal, so 7.75 becomes 7.8.
        QTest::newRow("text credits") << QByteArray(R"({"credits":"12"})") << "当前算力：0.0";
        QTest::newRow("absent") << QByteArray(R"({})") << "当前算力：0.0";
        QTest::newRow("float") << QByteArray(R"({"credits":7.75})") << "当前算力：7.8";
    }
    void billingCredits()
    {
        QFETCH(QByteArray, wallet);
        QFETCH(QString, shown);
        startSignedIn();
        server().on("GET", "/api/v1/billing/wallet", FakeAnswer::text(wallet, 200, "application/json"));
        // One answer has no "items" at all and the other has it as null; both have to be shown as
        // an empty list and not as an error.
        server().on("GET", "/api/v1/billing/transactions", FakeAnswer::json(Json::object()));
        server().on("GET", "/api/v1/billing/recharge-requests", FakeAnswer::json(Json{{"items", nullptr}}));
        uitest::click(m_app->shell()->tile("充值"));
        QTRY_VERIFY(uitest::hasText(m_app, shown));
        QTRY_VERIFY(uitest::hasText(m_app, "暂无申请"));
        QVERIFY(uitest::hasText(m_app, "暂无流水"));
    }

    void billingLoadFailureShowsTheTextForm()
    {
        startSignedIn();
        // The wallet is the first request of a load, so its failure ends the load before any list
        // has been read; that is why no answers are registered for the lists.
        server().on("GET", "/api/v1/billing/wallet", FakeAnswer::json(Json{{"detail", "boom"}}, 500));
        uitest::click(m_app->shell()->tile("充值"));
        QTRY_VERIFY(uitest::hasText(m_app, "当前算力：-"));
        QLabel* error = nullptr;
        for (QLabel* l : m_app->findChildren<QLabel*>(QStringLiteral("cvError"))) {
            // Several labels may carry this name, such as those of parts not shown at the moment;
            // only the visible one is the message of this load.
            if (l->isVisible()) {
                error = l;
            }
        }
        QVERIFY(error);
        QVERIFY2(error->text().contains(QStringLiteral("500")), qPrintable(error->text()));
        // A first load that failed has nothing to keep: both lists read as empty.
        QVERIFY(uitest::hasText(m_app, "暂无申请"));
        QVERIFY(uitest::hasText(m_app, "暂无流水"));
        // Closing from outside gives the page back.
        QTest::mouseClick(m_app->findChild<OverlayDialog*>(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QTRY_VERIFY(!m_app->findChild<OverlayDialog*>());
    }

    void failedReloadKeepsTheListsAndBalance()
    {
        startSignedIn();
        // The first load succeeds and the second fails, so the dialog has something to keep when
        // the error comes.
        server().onSequence("GET", "/api/v1/billing/wallet",
                            {FakeAnswer::json(Json{{"credits", 12}}), FakeAnswer::json(Json{{"detail", "boom"}}, 500)});
        server().on("GET", "/api/v1/billing/transactions",
                    FakeAnswer::json(Json{{"items", Json::array({Json{{"amount", 5}, {"note", "充值"}}})}}));
        server().on(
            "GET", "/api/v1/billing/recharge-requests",
            FakeAnswer::json(Json{{"items", Json::array({Json{{"credits_requested", 100}, {"status", "pending"}}})}}));
        uitest::click(m_app->shell()->tile("充值"));
        QTRY_VERIFY(uitest::hasText(m_app, "100 积分 · pending"));
        QAbstractButton* reload = uitest::button(m_app, "刷新");
        // The button is free only when the first load has ended; an earlier click would not start
        // the second one.
        QTRY_VERIFY(reload && reload->isEnabled());
        uitest::click(reload);
        QVERIFY(server().waitForAnswersTo("GET", "/api/v1/billing/wallet", 2));
        // Gives the visible error text, or an empty one when there is none, so the wait below can
        // simply go on asking until the message appears.
        const auto shownError = [this] {
            for (QLabel* l : m_app->findChildren<QLabel*>(QStringLiteral("cvError"))) {
                if (l->isVisible()) {
                    return l->text();
                }
            }
            return QString();
        };
        QTRY_VERIFY(shownError().contains(QStringLiteral("500")));
        QTRY_VERIFY(reload->isEnabled());
        // The error is shown beside the old contents, not in place of them: balance, request and
        // movement are still there, and neither list claims to be empty.
        QVERIFY(uitest::hasText(m_app, "当前算力：12.0"));
        QVERIFY(uitest::hasText(m_app, "100 积分 · pending"));
        QVERIFY(uitest::hasText(m_app, "充值"));
        QVERIFY(uitest::hasText(m_app, "+5"));
        QVERIFY(!uitest::hasText(m_app, "暂无申请"));
        QVERIFY(!uitest::hasText(m_app, "暂无流水"));
    }

    void updateCheck_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("outcome");  // "dialog", "notice", "nothing"
        QTest::newRow("update")
            << 200 << QByteArray(R"({"update_available":true,"latest":"1.2.0","url":"/dl/corvanta.exe","notes":""})")
            << "dialog";
        // Only a JSON true counts as an update; the text "true" is treated like false and leads to
        // the notice that the version is the latest.
        QTest::newRow("text true is no update") << 200 << QByteArray(R"({"update_available":"true"})") << "notice";
        QTest::newRow("latest") << 200 << QByteArray(R"({"update_available":false,"latest":"0.1.3"})") << "notice";
        // A check that fails, by its status or by an answer that is not an object, ends silently:
        // neither dialog nor notice, and the button is free again.
        QTest::newRow("server error") << 500 << QByteArray(R"({"detail":"x"})") << "nothing";
        QTest::newRow("not an object") << 200 << QByteArray(R"([1,2])") << "nothing";
    }
    void updateCheck()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, outcome);
        startSignedIn();
        server().on("GET", "/api/v1/site/app/update",
                    FakeAnswer::text(answer, status, "application/json").delayed(150));
        uitest::click(m_app->shell()->tile("关于"));
        QTRY_VERIFY(uitest::hasText(m_app, QStringLiteral("版本 ") + AppConfig::version()));
        auto* check = qobject_cast<BusyButton*>(uitest::button(m_app, "检查更新"));
        QVERIFY(check);
        uitest::click(check);
        QVERIFY(check->isBusy());
        QVERIFY(!check->isEnabled());
        if (outcome == QLatin1String("dialog")) {
            // The check lasts until the update dialog is closed.
            QTRY_VERIFY(uitest::hasText(m_app, "发现新版本 1.2.0"));
            QVERIFY(check->isBusy());
            QVERIFY(uitest::hasText(m_app, QStringLiteral("当前版本 ") + AppConfig::version()));
            // Closes the update dialog and opens the download, which lets the check come to its
            // end; the wait below depends on this.
            uitest::click(uitest::button(m_app, "下载更新"));
        }
        QTRY_VERIFY(!check->isBusy());
        // The three query values are checked in every row, since the request is the same whatever
        // the server answers.
        const testing::RecordedRequest sent = server().requestsTo("GET", "/api/v1/site/app/update").value(0);
        QCOMPARE(sent.query.queryItemValue("platform"), QStringLiteral("windows"));
        QCOMPARE(sent.query.queryItemValue("current"), AppConfig::version());
        QCOMPARE(sent.query.queryItemValue("locale"), QStringLiteral("cn"));
        if (outcome == QLatin1String("notice")) {
            QVERIFY(NoticeOverlay::current(m_app));
            QCOMPARE(NoticeOverlay::current(m_app)->text(), QStringLiteral("已是最新版本"));
            return;
        }
        if (outcome == QLatin1String("nothing")) {
            // The check has ended (the button is free again): a notice would show by now.
            QVERIFY(!NoticeOverlay::current(m_app));
            // The one dialog left is About itself.
            QCOMPARE(m_app->findChildren<OverlayDialog*>().size(), 1);
            QVERIFY(check->isEnabled());
            return;
        }
        QTRY_COMPARE(m_launcher->launchedUrls.size(), 1);
        // The server names the file by a path, "/dl/corvanta.exe", and the address of the API is
        // put before it. The launcher of the test records the link and opens nothing.
        QCOMPARE(m_launcher->launchedUrls[0].toString(), AppConfig::apiBase() + QStringLiteral("/dl/corvanta.exe"));
    }

    void closingAboutDuringACheckShowsNothing()
    {
        startSignedIn();
        // The answer is late enough for About to be closed first, and it is one that would
        // normally bring up a notice.
        server().on("GET", "/api/v1/site/app/update", FakeAnswer::json(Json{{"update_available", false}}).delayed(300));
        uitest::click(m_app->shell()->tile("关于"));
        QTRY_VERIFY(uitest::button(m_app, "检查更新"));
        uitest::click(uitest::button(m_app, "检查更新"));
        uitest::click(uitest::button(m_app, "关闭"));
        QTRY_COMPARE(server().countOf("GET", "/api/v1/site/app/update"), 1);
        // Once the late answer is out and a later request came back, the check has ended.
        QVERIFY(server().waitForAnswersTo("GET", "/api/v1/site/app/update", 1));
        server().on("GET", "/api/v1/probe", FakeAnswer::json(Json::object()));
        // This later request passes through the same client, so by the time it is answered the
        // event loop has also handled the answer to the check, and a notice from it would be
        // visible.
        testing::await(m_cloud->container().read(apiClientProvider).get(QStringLiteral("/api/v1/probe")));
        QVERIFY(!NoticeOverlay::current(m_app));
        QVERIFY(!m_app->findChild<OverlayDialog*>());
    }

    void stuckJobActions_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("offersCancel");
        QTest::newRow("busy") << QString::fromUtf8(kBusy) << true;
        QTest::newRow("timeout") << QString::fromUtf8(
                                        "等待结果超时。服务器任务可能仍占用名额，请点「取消卡住的任务」后重试。")
                                 << true;
        QTest::newRow("credits") << QString::fromUtf8("积分不足，请先充值。") << false;
    }
    void stuckJobActions()
    {
        QFETCH(QString, message);
        QFETCH(bool, offersCancel);
        // The widget needs neither app nor server, so a bare window is enough; the actions widget
        // belongs to it and goes with it.
        QWidget root;
        int presses = 0;
        auto* actions = new StuckJobActions(
            message, [&presses] { ++presses; }, false, &root);
        root.show();
        QCOMPARE(uitest::label(&root, message) != nullptr, true);
        // The message is shown in every row, but only the two about occupied slots come with the
        // button; missing credits cannot be helped by cancelling a job.
        QCOMPARE(actions->cancelButton()->isVisible(), offersCancel);
        if (!offersCancel) {
            return;
        }
        QCOMPARE(actions->cancelButton()->text(), QStringLiteral("取消卡住的任务"));
        uitest::click(actions->cancelButton());
        QCOMPARE(presses, 1);
        // The same message with the flag set means that the cancelling is under way: the button
        // changes its text and takes no more presses, so the count stays at 1.
        actions->set(message, true);
        QCOMPARE(actions->cancelButton()->text(), QStringLiteral("正在取消…"));
        QVERIFY(!actions->cancelButton()->isEnabled());
        uitest::click(actions->cancelButton());
        QCOMPARE(presses, 1);
    }

    void confirmAndCancel_data()
    {
        // An empty answer stands for a press outside the box. In the expected column -1 means that
        // no count comes back, which is safe to use as none of the counts below ends up as -1.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("expected");  // -1: none
        QTest::addColumn<QByteArray>("count");
        QTest::newRow("wait") << "再等等" << -1 << QByteArray("2");
        QTest::newRow("outside") << "" << -1 << QByteArray("2");
        QTest::newRow("cancel") << "取消任务" << 2 << QByteArray("2");
        // The count is written as raw JSON, so it can lie outside the range of int. 1e30 has to
        // come back as 2147483647 and -9000000000 as -2147483648, the nearest values that int can
        // hold.
        QTest::newRow("cancel, huge count") << "取消任务" << std::numeric_limits<int>::max() << QByteArray("1e30");
        QTest::newRow("cancel, huge negative")
            << "取消任务" << std::numeric_limits<int>::min() << QByteArray("-9000000000");
    }
    void confirmAndCancel()
    {
        QFETCH(QString, answer);
        QFETCH(int, expected);
        QFETCH(QByteArray, count);
        startSignedIn();
        server().on("POST", "/api/v1/ai/jobs/cancel-active",
                    FakeAnswer::text("{\"count\":" + count + "}", 200, "application/json"));
        const int meBefore = server().countOf("GET", "/api/v1/auth/me");
        // The outer optional says whether the coroutine has finished, the inner one is its result
        // and is empty when the user decided against cancelling.
        std::optional<std::optional<int>> result;
        // The coroutine reaches `result` through the closure, so the lambda is kept in a variable
        // that lives until the coroutine has finished; a temporary would be gone at its first
        // wait.
        auto run = [&]() -> QCoro::Task<> { result = co_await confirmAndCancelStuckJobs(m_app->context()); };
        auto task = run();
        QTRY_VERIFY(uitest::hasText(m_app, "取消卡住的任务"));
        QVERIFY(uitest::hasText(m_app, "将结束服务器上仍占用名额的 AI 任务", true));
        if (answer.isEmpty()) {
            QTest::mouseClick(m_app->findChild<OverlayDialog*>(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        } else {
            uitest::click(uitest::button(m_app, answer));
        }
        QTRY_VERIFY(result.has_value());
        if (expected == -1) {
            QVERIFY(!result->has_value());
            // Nothing may be sent to the server unless the user has confirmed, whether the dialog
            // was answered with "再等等" or closed from outside.
            QCOMPARE(server().countOf("POST", "/api/v1/ai/jobs/cancel-active"), 0);
            return;
        }
        QCOMPARE(result->value_or(-1), expected);
        QCOMPARE(server().countOf("POST", "/api/v1/ai/jobs/cancel-active"), 1);
        // A successful cancel re-reads the user exactly once, on top of the request made at the
        // restore.
        QCOMPARE(server().countOf("GET", "/api/v1/auth/me"), meBefore + 1);
    }
};

// Makes the QApplication and runs the slots of the class. As the class with Q_OBJECT is declared
// in a .cpp file, the output of moc has to be included after it, or the program would not link.
QTEST_MAIN(TestUiApp)
#include "test_ui_app.moc"
