/*
 * Drives the engine through its C interface, against a small app library that records each entry
 * call and can hand over a root widget. Most tests follow one path: makeController() builds a
 * controller, the event loop starts the app, the test checks the view, frames, services or close
 * handling, and CvViewControllerDestroy() ends it. The recorded calls are read back through
 * functions resolved from that library, whose static state init() clears before each run. The last
 * group copies the runtime into a temporary folder and starts the real runner as a separate
 * process. Close hooks, plugin services, the application style sheet and translators are shared by
 * the whole process, so a test that changes one puts it back before the next.
 */
#include "audio_player_plugin.h"
#include "corvanta_engine.h"
#include "engine/engine_app_api.h"
#include "engine/engine_host.h"
#include "engine/engine_view.h"
#include "engine/first_frame_gate.h"
#include "engine/host_window_message.h"
#include "engine/plugin_backend.h"
#include "engine/qt_translation.h"
#include "engine/services/audio_player_service.h"
#include "engine/services/url_launcher_service.h"
#include "engine/services/video_player_service.h"
#include "support/coro_test.h"
#include "support/fake_url_launcher_service.h"
#include "url_launcher_plugin.h"
#include "video_player_plugin.h"

#include <QBoxLayout>
#include <QCoroSignal>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLibrary>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWindow>

namespace {

// The engine and testAppFunction() load this same file, so both reach one copy of its statics. The
// runner tests use a copied file in another process, and their calls never show up in
// testAppCalls().
const QString kTestApp = QStringLiteral(ENGINE_TEST_APP);

// The result is a temporary: a pointer taken from it with constData() is good only until the end
// of the full expression it is used in.
QByteArray utf8(const QString& text) { return text.toUtf8(); }

// A controller over the stand-in app; null when the engine refused to start.
CvViewControllerRef makeController(const QString& libraryPath, const QString& entry = {},
                                   const QStringList& arguments = {}, QSize size = {800, 600})
{
    // The converted path lives until this statement ends, so its pointer may be used only within
    // the create call.
    CvEngineProjectRef project = CvEngineProjectCreate("data/assets", "data/icudtl.dat", utf8(libraryPath).constData());
    // An empty entry leaves the project's default entry point in force, which the tests expect to
    // be corvanta_app_main.
    if (!entry.isEmpty()) {
        CvEngineProjectSetEntrypoint(project, utf8(entry).constData());
    }
    // The byte arrays own the text and argv only points into them, so they stay alive until the
    // arguments have been handed over. An empty argument still becomes a pointer to an empty
    // string, not a null pointer.
    std::vector<QByteArray> texts;
    for (const QString& argument : arguments) {
        texts.push_back(argument.toUtf8());
    }
    std::vector<const char*> argv;
    for (const QByteArray& text : texts) {
        argv.push_back(text.constData());
    }
    // The count travels separately because argv has no closing null entry. Without arguments the
    // count is 0 and the pointer may be null.
    CvEngineProjectSetEntrypointArguments(project, int(argv.size()), argv.data());
    CvViewControllerRef controller = CvViewControllerCreate(size.width(), size.height(), project);
    // The project is needed only to create the controller, so it is destroyed here whether or not
    // the creation worked. The caller owns the controller and ends it with
    // CvViewControllerDestroy().
    CvEngineProjectDestroy(project);
    return controller;
}

// Gives a function of the app library as type F. The cast is unchecked, so F must match the
// exported signature, and an unknown name gives null.
template <typename F> F testAppFunction(const char* name)
{
    // Destroying a QLibrary object does not unload its library, so the function pointer stays good
    // after this local is gone, and the recorded calls are kept too.
    QLibrary library(kTestApp);
    return reinterpret_cast<F>(library.resolve(name));
}

// Copies the text at once, because the pointer leads into the app's own string, which the next
// recorded call or a reset changes.
QString testAppCalls() { return QString::fromUtf8(testAppFunction<const char* (*)()>("engine_test_app_calls")()); }

// The controller owns the view behind this pointer. A test that looks at the view after a close or
// a destroy therefore keeps it in a QPointer instead.
EngineView* viewOf(CvViewControllerRef controller) { return EngineView::fromRef(CvViewControllerGetView(controller)); }

// A plain function, as the C callback needs. The counter's address goes along as user data, so the
// int must live as long as the request can still fire.
void countFrame(void* counter) { ++*static_cast<int*>(counter); }

// Counts the events of one type a widget gets.
class EventCounter : public QObject {
public:
    explicit EventCounter(QEvent::Type type) : m_type(type) {}
    // Read directly by the tests. It counts from the moment the filter is installed, so earlier
    // events of the same type are not in it.
    int count = 0;

protected:
    // Sees each event before the widget does and passes it on through the base class, which does
    // not swallow it, so counting leaves the widget's behaviour alone. Events of child widgets are
    // not seen: each watched widget needs its own counter.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == m_type) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QEvent::Type m_type;
};

// Makes a test clip or sound with ffmpeg from generated sources, so no media files are needed
// beside the tests. False means that ffmpeg could not start, ran longer than 30 seconds or ended
// with an error.
bool makeMedia(const QString& path, const QStringList& lavfiInputs, const QStringList& codec)
{
    // With -y ffmpeg overwrites an existing file instead of asking, and a question would leave the
    // process waiting for an answer.
    QStringList arguments{QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error")};
    // The format option applies to the input that follows it, so it is repeated for each one. The
    // input sine=d=0.4 gives: -f lavfi -i sine=d=0.4, then the codec options and the output path.
    for (const QString& input : lavfiInputs) {
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i") << input;
    }
    arguments << codec << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0;
}

// A copy of the runnable tree in a temporary folder, with the stand-in app as data/app.so.
bool layOutRuntime(const QString& target, bool withApp)
{
    const QDir runtime(QStringLiteral(CORVANTA_RUNTIME_DIR));
    // The engine and plugin libraries are taken by pattern, so a new plugin is copied along
    // without a change here. The program has no suffix and is added by name.
    QStringList files = runtime.entryList({QStringLiteral("*.so")}, QDir::Files);
    files << QStringLiteral("corvanta_app");
    // mkpath makes the target folder as well where it is absent. From here on ok short-circuits:
    // after the first failure no further file is copied and the function returns false.
    bool ok = QDir(target).mkpath(QStringLiteral("data"));
    for (const QString& file : files) {
        ok = ok && QFile::copy(runtime.filePath(file), target + QLatin1Char('/') + file);
    }
    // QProcess can start the copy only if its owner may execute it.
    QFile(target + QStringLiteral("/corvanta_app"))
        .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile icu(target + QStringLiteral("/data/icudtl.dat"));
    // Opening for writing is enough to create the file; it stays empty.
    ok = ok && icu.open(QIODevice::WriteOnly);
    // Without the app the tree is complete except for data/app.so, which is the case
    // runnerWithoutAppExitsWithOne() needs.
    if (withApp) {
        ok = ok && QFile::copy(kTestApp, target + QStringLiteral("/data/app.so"));
    }
    return ok;
}

// The file names of the libraries a process has loaded.
QString loadedLibraries(qint64 pid)
{
    // The kernel lists every mapped file here with its full path, so callers search the text for
    // part of a name. A process that has ended gives an empty text, in which every "not loaded"
    // check would pass, so a caller should first look for a library that must be there.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? QString::fromUtf8(maps.readAll()) : QString();
}

// How a second close reaches the engine while the first one waits for the saves.
enum class SecondClose {
    hostMessage,       // the Windows host's close message: unanswered, the host destroys its window
    windowClose,       // the view's own window is closed (the Linux runner)
    hostDestroysView,  // the host destroys the view outright
};

}  // namespace

// Lets the enum travel through the test data table as a variant value. The macro specialises a
// template of the global namespace, so it has to stand outside the unnamed one above.
Q_DECLARE_METATYPE(SecondClose)

class TestEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs the slots below in the order they are declared. One with a _data twin runs once
    // per row, and init() comes before each of those runs.
    void init();
    void entryPointGetsArguments_data();
    void entryPointGetsArguments();
    void rootWidgetIsHostedInView();
    void closeTearsDownTheRootBeforeTheCloseWait_data();
    void closeTearsDownTheRootBeforeTheCloseWait();
    void secondCloseDuringTheCloseWait_data();
    void secondCloseDuringTheCloseWait();
    void endOfTheSession_data();
    void endOfTheSession();
    void nextFrameFiresOnceWhileHidden();
    void nextFrameFiresOnceWhenShown();
    void callbackSetFromAFrameWaitsForItsOwnFrame();
    void hiddenFrameIsLaidOutBeforeItIsPainted();
    void nextFrameWaitsForRootWidget();
    void rootBuiltInItsParentIsNotPolishedAgain();
    void registrarsByName();
    void registrationOrderIsKept();
    void pluginServicesEndWithEngine();
    void appReachesServices();
    void missingAppLibrary_data();
    void missingAppLibrary();
    void relativePathResolvedAgainstProgramFolder();
    void embedsIntoForeignWindow();
    void monitorDpi();
    void urlLauncherCanLaunch_data();
    void urlLauncherCanLaunch();
    void urlLauncherMissingDocument();
    void videoPlayerPlaysClipOnce();
    void videoPlayerMissingFile();
    void audioPlayerPlaysOnce();
    void audioPlayerMissingFile();
    void firstFrameGateOpensAtTheShownFrame();
    void opaquePageOverTheRootStillCountsFrames();
    void firstFrameGateOpensWithoutTheFrame_data();
    void firstFrameGateOpensWithoutTheFrame();
    void pluginBackendLiesBesideThePlugin();
    void runnerShowsMainWindow();
    void runnerShowsQtTextsInChinese();
    void missingTranslationKeepsEnglish();
    void runnerWithoutAppExitsWithOne();
};

// The library stays loaded between tests and so do its records. Without this reset a test would
// also compare the calls of those before it.
void TestEngine::init() { testAppFunction<void (*)()>("engine_test_app_reset")(); }

// The expected text is one line per call: the entry's label, a colon, the arguments joined by '|',
// and a line end.
void TestEngine::entryPointGetsArguments_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("calls");
    QTest::newRow("default entry, no arguments") << QString() << QStringList() << QStringLiteral("main:\n");
    // The third argument is empty and shows only as the closing '|': "--x", "中文 参数" and "" give
    // "main:--x|中文 参数|". An engine that dropped empty arguments or broke the UTF-8 text would fail
    // here.
    QTest::newRow("default entry, arguments in order")
        << QString() << QStringList{QStringLiteral("--x"), QStringLiteral("中文 参数"), QString()}
        << QStringLiteral("main:--x|中文 参数|\n");
    QTest::newRow("named entry") << QStringLiteral("engine_test_app_alt_main") << QStringList{QStringLiteral("a")}
                                 << QStringLiteral("alt:a\n");
}

void TestEngine::entryPointGetsArguments()
{
    QFETCH(QString, entry);
    QFETCH(QStringList, arguments);
    QFETCH(QString, calls);
    CvViewControllerRef controller = makeController(kTestApp, entry, arguments);
    QVERIFY(controller);
    QVERIFY(CvViewControllerGetEngine(controller));
    QVERIFY(CvViewControllerGetView(controller));
    QCOMPARE(testAppCalls(), QString());  // the app starts from the event loop
    // Waiting here runs the event loop, and that is what lets the app start. The whole text is
    // compared, so an extra call or a wrong order does not pass.
    QTRY_COMPARE(testAppCalls(), calls);
    CvViewControllerDestroy(controller);
}

void TestEngine::rootWidgetIsHostedInView()
{
    CvViewControllerRef controller = makeController(kTestApp, {}, {}, {640, 480});
    QVERIFY(controller);
    EngineView* view = viewOf(controller);
    // The root exists only once the entry point has run from the event loop, so it has to be
    // waited for.
    QTRY_VERIFY(view->rootWidget());
    QWidget* root = view->rootWidget();
    QCOMPARE(root->objectName(), QStringLiteral("engine-test-root"));
    QCOMPARE(root->parentWidget(), view);
    QCOMPARE(view->size(), QSize(640, 480));
    // Looks the native window id up among Qt's widgets: the handle a host receives must belong to
    // the view itself, not to some wrapper around it.
    QCOMPARE(QWidget::find(static_cast<WId>(CvViewGetNativeWindow(CvViewControllerGetView(controller)))), view);

    // A QPointer turns null when its widget is destroyed, so it can be asked about the root after
    // the controller has gone.
    QPointer<QWidget> guard(root);
    CvViewControllerDestroy(controller);
    QVERIFY(!guard);  // the view owned it
}

void TestEngine::closeTearsDownTheRootBeforeTheCloseWait_data()
{
    QTest::addColumn<bool>("byCloseEvent");
    QTest::newRow("the window is closed") << true;
    QTest::newRow("the controller is destroyed") << false;
}

// Both ways of closing must keep one order: the root is destroyed, then the stop hook runs, then
// the wait hook. The hooks note what they find, and the checks read those notes afterwards.
void TestEngine::closeTearsDownTheRootBeforeTheCloseWait()
{
    QFETCH(bool, byCloseEvent);
    CvViewControllerRef controller = makeController(kTestApp, {}, {}, {640, 480});
    QVERIFY(controller);
    EngineView* view = viewOf(controller);
    QTRY_VERIFY(view->rootWidget());
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    QPointer<QWidget> root(view->rootWidget());
    // The wait sees the root already gone, while the view still serves the event loop; the
    // app's stop runs between the two.
    QList<bool> rootGoneAtWait;
    QStringList steps;
    cvEngineSetCloseWait([&rootGoneAtWait, &root, &steps] {
        rootGoneAtWait.append(!root);
        steps << QStringLiteral("wait");
    });
    // The recorded text itself tells whether the root was still alive, so the comparison with
    // "stop", "wait" checks both the order and the teardown.
    cvEngineSetCloseStop(
        [&root, &steps] { steps << (root ? QStringLiteral("stop, root there") : QStringLiteral("stop")); });
    // The hooks belong to the process and hold references to this function's locals. The guard is
    // declared after those locals and so runs before they die, also when a failed check returns
    // early.
    const auto unset = qScopeGuard([] {
        cvEngineSetCloseWait(nullptr);
        cvEngineSetCloseStop(nullptr);
    });
    if (byCloseEvent) {
        QVERIFY(view->close());
        QCOMPARE(rootGoneAtWait, QList<bool>{true});
        QCOMPARE(steps, (QStringList{QStringLiteral("stop"), QStringLiteral("wait")}));
        QVERIFY(!view->isVisible());
    }
    // For a view that was closed before, this is the second wait. Otherwise it is the first, and
    // the teardown of the root happens within this call.
    CvViewControllerDestroy(controller);
    QVERIFY(!root);
    // The controller's end waits again only for work started since.
    QCOMPARE(rootGoneAtWait, byCloseEvent ? (QList<bool>{true, true}) : QList<bool>{true});
}

// Each row is one way in which a second close can arrive from the event loop that the first close
// is still running.
void TestEngine::secondCloseDuringTheCloseWait_data()
{
    QTest::addColumn<SecondClose>("second");
    QTest::newRow("a second close message of the host's window") << SecondClose::hostMessage;
    QTest::newRow("a second close of the view's window") << SecondClose::windowClose;
    QTest::newRow("the host destroys the view during the wait") << SecondClose::hostDestroysView;
}

// Run under valgrind too (test_engine_close_memcheck): nothing may touch a view that is gone.
void TestEngine::secondCloseDuringTheCloseWait()
{
    QFETCH(SecondClose, second);
    // In two rows the first close is the host's message, and in windowClose it is a close of the
    // view itself. Only the hostMessage row ever sets secondAnswered, so in the two rows that
    // reach its check the expected value equals this flag.
    const bool fromHost = second != SecondClose::windowClose;
    CvViewControllerRef controller = makeController(kTestApp, {}, {}, {640, 480});
    QVERIFY(controller);
    // One row destroys the view in the middle of a close, so later code must be able to ask
    // whether it still exists.
    QPointer<EngineView> view(viewOf(controller));
    QTRY_VERIFY(view->rootWidget());
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));

    // The wait serves the event loop; the second close comes from it, as a click would.
    int waits = 0;
    bool secondAnswered = false;
    bool viewStayed = false;
    bool controllerDestroyed = false;
    // Used both by the simulated host during the wait and for the normal end of the test. The flag
    // is what shows that the host was never driven to destroy the view under the first close.
    const auto destroyController = [&] {
        controllerDestroyed = true;
        CvViewControllerDestroy(controller);
    };
    cvEngineSetCloseWait([&] {
        // Only the first wait sends a second close. Destroying the controller may call the hook
        // again, and that call must return at once instead of starting another nested loop.
        if (++waits > 1) {
            return;
        }
        QEventLoop wait;
        // The timer fires only once wait.exec() runs, so the second close arrives from inside the
        // first one's event loop. With the loop as its context it cannot fire after the loop has
        // gone.
        QTimer::singleShot(0, &wait, [&] {
            intptr_t answer = -1;
            switch (second) {
            case SecondClose::hostMessage:
                secondAnswered =
                    CvViewControllerHandleTopLevelWindowProc(controller, 0, HostWindowMessage::close, 0, 0, &answer);
                // Plays the part of a host: a close message left unanswered makes it destroy its
                // window, and the view with it.
                if (!secondAnswered) {
                    destroyController();
                }
                break;
            case SecondClose::windowClose: view->close(); break;
            case SecondClose::hostDestroysView: destroyController(); break;
            }
            // The pointer is checked first because the hostDestroysView row has just destroyed the
            // view.
            viewStayed = view && view->isVisible();
            // Without this the nested loop would never return and the first close would hang.
            wait.quit();
        });
        wait.exec();
    });
    const auto unset = qScopeGuard([] { cvEngineSetCloseWait(nullptr); });

    intptr_t answer = -1;
    // Brings both kinds of first close to one meaning, "held back by the engine". QWidget::close()
    // returns true when the close was accepted, so its result is turned round.
    const bool firstAnswered =
        fromHost ? CvViewControllerHandleTopLevelWindowProc(controller, 0, HostWindowMessage::close, 0, 0, &answer)
                 : !view->close();
    // The controller handle is dead in this row, so the function has to leave before the checks
    // and the second destroy further down.
    if (second == SecondClose::hostDestroysView) {
        QVERIFY(controllerDestroyed);
        QVERIFY(!view);
        return;
    }
    // The second close was the same close: nothing was closed or destroyed under the wait.
    QCOMPARE(secondAnswered, fromHost);
    QVERIFY(viewStayed);
    QVERIFY(!controllerDestroyed);
    QVERIFY(view);
    QCOMPARE(waits, 1);
    // The first close then goes on as a close does: the host closes its window.
    QVERIFY(!firstAnswered);
    QVERIFY(!view->rootWidget());
    destroyController();
    QVERIFY(!view);
}

// The last three columns are the expected outcome: whether the engine answered the message, the
// value it gave, and how often the close wait ran. An answer of -1 stands for a result that was
// never written.
void TestEngine::endOfTheSession_data()
{
    QTest::addColumn<unsigned int>("message");
    QTest::addColumn<bool>("sessionEnds");
    QTest::addColumn<bool>("duringAClose");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<intptr_t>("answer");
    QTest::addColumn<int>("waits");
    QTest::newRow("asked whether the session may end")
        << HostWindowMessage::queryEndSession << false << false << true << intptr_t(1) << 0;
    QTest::newRow("the session ends") << HostWindowMessage::endSession << true << false << true << intptr_t(0) << 1;
    // With nothing ending, the message is left to the host: no answer, no wait, and the pages
    // stay.
    QTest::newRow("the end is called off")
        << HostWindowMessage::endSession << false << false << false << intptr_t(-1) << 0;
    // The first wait, and the one the end of the session makes within it.
    QTest::newRow("the session ends while a close waits")
        << HostWindowMessage::endSession << true << true << true << intptr_t(0) << 2;
}

void TestEngine::endOfTheSession()
{
    QFETCH(unsigned int, message);
    QFETCH(bool, sessionEnds);
    QFETCH(bool, duringAClose);
    QFETCH(bool, answered);
    QFETCH(intptr_t, answer);
    QFETCH(int, waits);
    CvViewControllerRef controller = makeController(kTestApp, {}, {}, {640, 480});
    QVERIFY(controller);
    QPointer<EngineView> view(viewOf(controller));
    QTRY_VERIFY(view->rootWidget());
    QPointer<QWidget> root(view->rootWidget());

    // The flag travels as the message's first parameter, 1 when the session really ends and 0 when
    // it does not.
    const auto send = [&](intptr_t* result) {
        return CvViewControllerHandleTopLevelWindowProc(controller, 0, message, sessionEnds ? 1 : 0, 0, result);
    };
    QList<bool> rootGoneAtWait;
    bool wasAnswered = false;
    // Starts at a value that no answered row expects, so a result the engine did not write can be
    // told from an answer of 0.
    intptr_t result = -1;
    cvEngineSetCloseWait([&] {
        rootGoneAtWait.append(!root);
        // Sends the end of the session from within the close's own wait, once. In that row the
        // close makes entry 1, the message sent here makes entry 2, and the size check keeps the
        // second wait from sending it again.
        if (duringAClose && rootGoneAtWait.size() == 1) {
            wasAnswered = send(&result);
        }
    });
    const auto unset = qScopeGuard([] { cvEngineSetCloseWait(nullptr); });
    if (duringAClose) {
        intptr_t closeAnswer = -1;
        // The close itself stays unanswered even with the end of the session handled inside it, so
        // the host goes on to close its window.
        QVERIFY(!CvViewControllerHandleTopLevelWindowProc(controller, 0, HostWindowMessage::close, 0, 0, &closeAnswer));
    } else {
        wasAnswered = send(&result);
    }
    QCOMPARE(wasAnswered, answered);
    QCOMPARE(result, answer);
    // An end of the session tears the pages down and waits for their saves before it is
    // answered; the view stays for the host's window.
    QCOMPARE(rootGoneAtWait, QList<bool>(waits, true));
    // The root goes exactly in the rows that wait: merely being asked, or having the end called
    // off, must not cost the user the open pages.
    QCOMPARE(root.isNull(), waits > 0);
    QVERIFY(view);
    CvViewControllerDestroy(controller);
}

void TestEngine::nextFrameFiresOnceWhileHidden()
{
    CvViewControllerRef controller = makeController(kTestApp);
    QVERIFY(controller);
    int frames = 0;
    // Requested before the app has started, so the callback has to wait for the root and the first
    // frame made from it.
    CvEngineSetNextFrameCallback(CvViewControllerGetEngine(controller), countFrame, &frames);
    QVERIFY(!viewOf(controller)->isVisible());
    QTRY_COMPARE(frames, 1);
    // The request has already been used up, so this redraw must not raise the count again.
    CvViewControllerForceRedraw(controller);
    // A later request fires at a later frame: once it has, the first one had its chance.
    int later = 0;
    CvEngineSetNextFrameCallback(CvViewControllerGetEngine(controller), countFrame, &later);
    CvViewControllerForceRedraw(controller);
    QTRY_COMPARE(later, 1);
    QCOMPARE(frames, 1);
    CvViewControllerDestroy(controller);
}

void TestEngine::nextFrameFiresOnceWhenShown()
{
    CvViewControllerRef controller = makeController(kTestApp);
    QVERIFY(controller);
    EngineView* view = viewOf(controller);
    // Unlike the hidden case, the frames here come from real painting on screen, and the request
    // is made only after the window is exposed.
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    int frames = 0;
    CvEngineSetNextFrameCallback(CvViewControllerGetEngine(controller), countFrame, &frames);
    QTRY_COMPARE(frames, 1);
    view->update();
    // A new request waits for the next frame, and the first one never fires again.
    int later = 0;
    CvEngineSetNextFrameCallback(CvViewControllerGetEngine(controller), countFrame, &later);
    CvViewControllerForceRedraw(controller);
    QTRY_COMPARE(later, 1);
    QCOMPARE(frames, 1);
    // Setting the same callback again is a new request: the count goes from 1 to 2.
    CvEngineSetNextFrameCallback(CvViewControllerGetEngine(controller), countFrame, &frames);
    CvViewControllerForceRedraw(controller);
    QTRY_COMPARE(frames, 2);
    CvViewControllerDestroy(controller);
}

// One frame is told by several notices (the root's paint, the window's update request). A
// callback set from the first one's callback is for a later frame, not the same one.
void TestEngine::callbackSetFromAFrameWaitsForItsOwnFrame()
{
    // The view is built directly, without a controller or an app, so the test decides which root
    // it has and when frames are asked for.
    EngineView view(320, 240);
    auto* root = new QLabel(QStringLiteral("root"));
    view.setRootWidget(root);
    EventCounter rootPaints(QEvent::Paint);
    root->installEventFilter(&rootPaints);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The paints of the first showing are let through before the callback is set, so the counts
    // compared below belong to the forced redraw and what follows it.
    QTRY_VERIFY(rootPaints.count >= 1);
    // -1 means that the callback has not run yet; a real count is never negative.
    int paintsWhenSet = -1;
    int paintsWhenFired = -1;
    view.setNextFrameCallback([&] {
        paintsWhenSet = rootPaints.count;
        // The callback is replaced while it is running. If the outer one sees 2 paints, the inner
        // one must see at least 3; seeing 2 again would mean that one frame had served both.
        view.setNextFrameCallback([&] { paintsWhenFired = rootPaints.count; });
    });
    view.forceRedraw();
    QTRY_VERIFY(paintsWhenFired >= 0);
    QVERIFY2(paintsWhenFired > paintsWhenSet,
             qPrintable(QStringLiteral("set after %1 paints, fired after %2").arg(paintsWhenSet).arg(paintsWhenFired)));
}

void TestEngine::hiddenFrameIsLaidOutBeforeItIsPainted()
{
    EngineView view(640, 480);
    auto* root = new QWidget;
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(20, 30, 20, 30);
    auto* label = new QLabel(QStringLiteral("laid out"));
    column->addWidget(label);
    view.setRootWidget(root);
    EventCounter paints(QEvent::Paint);
    root->installEventFilter(&paints);
    // The values are taken inside the callback, because what counts is the state at that moment.
    // Later events could still lay out or paint the widgets and hide a frame that was reported too
    // early.
    struct Ready {
        bool fired = false;
        int paints = -1;
        bool polished = false;
        QRect root;
        QRect label;
    } ready;
    view.setNextFrameCallback([&] {
        ready = {true, paints.count, label->testAttribute(Qt::WA_WState_Polished), root->geometry(), label->geometry()};
    });
    QTRY_VERIFY(ready.fired);
    // The host shows its window at this point: the frame is polished and laid out at the
    // view's size, and nothing has been painted where nobody could see it.
    QVERIFY(!view.isVisible());
    QCOMPARE(ready.paints, 0);
    QVERIFY(ready.polished);
    QCOMPARE(ready.root, QRect(0, 0, 640, 480));
    // The margins fix these numbers: the label starts at 20, 30 and keeps 640 - 20 - 20 = 600 by
    // 480 - 30 - 30 = 420.
    QCOMPARE(ready.label, QRect(20, 30, 600, 420));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(paints.count >= 1);
    // The paint on screen drew the frame as it was made ready.
    QCOMPARE(label->geometry(), ready.label);
}

void TestEngine::nextFrameWaitsForRootWidget()
{
    // This entry point hands over no root: no app frame exists yet.
    CvViewControllerRef controller = makeController(kTestApp, QStringLiteral("engine_test_app_alt_main"));
    QVERIFY(controller);
    int frames = 0;
    CvEngineSetNextFrameCallback(CvViewControllerGetEngine(controller), countFrame, &frames);
    // The app's entry point has run and handed over nothing: still no frame.
    QTRY_COMPARE(testAppCalls(), QStringLiteral("alt:\n"));
    // A forced redraw and a round of events give the engine every chance to fire too early before
    // the count is checked.
    CvViewControllerForceRedraw(controller);
    QCoreApplication::processEvents();
    QCOMPARE(frames, 0);
    auto* root = new QLabel(QStringLiteral("later"));
    // The request made at the start is still pending, so handing over a root is enough to bring
    // its frame; no new request is needed.
    cvEngineSetRootWidget(root);
    QCOMPARE(viewOf(controller)->rootWidget(), root);
    QTRY_COMPARE(frames, 1);
    CvViewControllerDestroy(controller);
}

void TestEngine::rootBuiltInItsParentIsNotPolishedAgain()
{
    // An app style sheet, as the app has: with one, moving a widget gives it its style again
    // and polishes it once more.
    qApp->setStyleSheet(QStringLiteral("QLabel { padding: 2px; }"));
    // The style sheet belongs to the application, so it is cleared on every way out, a failed
    // check included.
    const auto restoreSheet = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    CvViewControllerRef controller = makeController(kTestApp, QStringLiteral("engine_test_app_alt_main"));
    QVERIFY(controller);
    QTRY_COMPARE(testAppCalls(), QStringLiteral("alt:\n"));
    // While a controller exists, the app can ask for the view before it builds its root. After the
    // destroy below the answer is null.
    QCOMPARE(cvEngineRootParent(), viewOf(controller));
    // Counts how often a label is restyled by the hand-over alone. The label is polished first and
    // the filter installed after that, so its first styling is not counted.
    const auto styleChangesOnHandOver = [](QWidget* parent) {
        auto* root = new QWidget(parent);
        auto* label = new QLabel(QStringLiteral("built"), root);
        label->ensurePolished();
        EventCounter styleChanges(QEvent::StyleChange);
        label->installEventFilter(&styleChanges);
        cvEngineSetRootWidget(root);
        return styleChanges.count;
    };
    QCOMPARE(styleChangesOnHandOver(cvEngineRootParent()), 0);
    // The reason to build it there: a root built without a parent is polished once more.
    QVERIFY(styleChangesOnHandOver(nullptr) > 0);
    CvViewControllerDestroy(controller);
    QVERIFY(!cvEngineRootParent());
}

void TestEngine::registrarsByName()
{
    CvViewControllerRef controller = makeController(kTestApp);
    QVERIFY(controller);
    CvEngineRef engine = CvViewControllerGetEngine(controller);
    CvPluginRegistrarRef audio = CvEngineGetPluginRegistrar(engine, CV_AUDIO_PLAYER_PLUGIN_REGISTRAR_NAME);
    CvPluginRegistrarRef url = CvEngineGetPluginRegistrar(engine, CV_URL_LAUNCHER_PLUGIN_REGISTRAR_NAME);
    CvPluginRegistrarRef video = CvEngineGetPluginRegistrar(engine, CV_VIDEO_PLAYER_PLUGIN_REGISTRAR_NAME);
    QVERIFY(audio && url && video);
    // The three registrars must differ, or services registered under different names would land on
    // the same one.
    QVERIFY(audio != url && url != video && audio != video);
    // The written-out name finds the registrar that the macro found before: asking again gives the
    // same one.
    QCOMPARE(CvEngineGetPluginRegistrar(engine, "UrlLauncherPlugin"), url);
    // An empty or null name gives no registrar, and the registration functions accept that null,
    // as registrationOrderIsKept() relies on.
    QCOMPARE(CvEngineGetPluginRegistrar(engine, ""), nullptr);
    QCOMPARE(CvEngineGetPluginRegistrar(engine, nullptr), nullptr);
    CvViewControllerDestroy(controller);
}

void TestEngine::registrationOrderIsKept()
{
    CvViewControllerRef controller = makeController(kTestApp);
    QVERIFY(controller);
    CvEngineRef engine = CvViewControllerGetEngine(controller);
    AudioPlayerPluginRegisterWithRegistrar(CvEngineGetPluginRegistrar(engine, CV_AUDIO_PLAYER_PLUGIN_REGISTRAR_NAME));
    UrlLauncherPluginRegisterWithRegistrar(CvEngineGetPluginRegistrar(engine, CV_URL_LAUNCHER_PLUGIN_REGISTRAR_NAME));
    VideoPlayerPluginRegisterWithRegistrar(CvEngineGetPluginRegistrar(engine, CV_VIDEO_PLAYER_PLUGIN_REGISTRAR_NAME));
    // A second registration changes nothing.
    AudioPlayerPluginRegisterWithRegistrar(CvEngineGetPluginRegistrar(engine, CV_AUDIO_PLAYER_PLUGIN_REGISTRAR_NAME));
    // A null registrar must be ignored, neither crashing nor adding an entry to the list.
    UrlLauncherPluginRegisterWithRegistrar(nullptr);
    const QStringList expected{QStringLiteral("AudioPlayerPlugin"), QStringLiteral("UrlLauncherPlugin"),
                               QStringLiteral("VideoPlayerPlugin")};
    // Five registration calls leave three names in the order of the first calls: the repeated
    // audio one neither adds an entry nor moves the name to the end.
    QCOMPARE(EngineHost::fromRef(engine)->registeredPlugins(), expected);
    CvViewControllerDestroy(controller);
}

void TestEngine::pluginServicesEndWithEngine()
{
    // Checks the starting point: a service left over from an earlier test would make the later
    // checks meaningless.
    QVERIFY(!AudioPlayerService::instance());
    CvViewControllerRef controller = makeController(kTestApp);
    QVERIFY(controller);
    CvEngineRef engine = CvViewControllerGetEngine(controller);
    // No event has been processed since the controller was made, so the app has not started yet
    // and all three services can be in place before its entry point runs.
    AudioPlayerPluginRegisterWithRegistrar(CvEngineGetPluginRegistrar(engine, CV_AUDIO_PLAYER_PLUGIN_REGISTRAR_NAME));
    UrlLauncherPluginRegisterWithRegistrar(CvEngineGetPluginRegistrar(engine, CV_URL_LAUNCHER_PLUGIN_REGISTRAR_NAME));
    VideoPlayerPluginRegisterWithRegistrar(CvEngineGetPluginRegistrar(engine, CV_VIDEO_PLAYER_PLUGIN_REGISTRAR_NAME));
    QVERIFY(AudioPlayerService::instance());
    QVERIFY(UrlLauncherService::instance());
    QVERIFY(VideoPlayerService::instance());
    // Registered right after the controller was made, they are there when the app starts.
    QTRY_COMPARE(testAppCalls(), QStringLiteral("main:\n"));
    // This list was stored when the entry point ran, while the next call builds it anew. Together
    // they show the services both at the start and afterwards.
    QCOMPARE(QString::fromUtf8(testAppFunction<const char* (*)()>("engine_test_app_services_at_entry")()),
             QStringLiteral("audio url video"));
    QCOMPARE(QString::fromUtf8(testAppFunction<const char* (*)()>("engine_test_app_services")()),
             QStringLiteral("audio url video"));
    CvViewControllerDestroy(controller);
    // The services must go with the engine. A leftover instance would let the app call a plugin
    // whose engine has ended.
    QVERIFY(!AudioPlayerService::instance());
    QVERIFY(!UrlLauncherService::instance());
    QVERIFY(!VideoPlayerService::instance());
}

// No engine is made here. The library and the test program must see the same service instance, or
// the app would not reach the fake.
void TestEngine::appReachesServices()
{
    testing::FakeUrlLauncherService launcher;
    launcher.launchSucceeds = false;
    auto launch = testAppFunction<bool (*)(const char*)>("engine_test_app_launch");
    // The app's function also returns false when it finds no launcher, so this result alone proves
    // little. The list of URLs below shows that the failed launch did arrive.
    QVERIFY(!launch("https://example.com/a"));
    launcher.launchSucceeds = true;
    QVERIFY(launch("https://example.com/b"));
    QCOMPARE(launcher.launchedUrls, (QList<QUrl>{QUrl(QStringLiteral("https://example.com/a")),
                                                 QUrl(QStringLiteral("https://example.com/b"))}));
}

// Three ways to fail before the app can run: the file does not exist, the file exists but cannot
// be loaded, and the library loads but lacks the named function.
void TestEngine::missingAppLibrary_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("entry");
    QTest::newRow("no such library") << QStringLiteral("/nonexistent/app.so") << QString();
    QTest::newRow("not a library") << QStringLiteral(CORVANTA_RUNTIME_DIR "/data/icudtl.dat") << QString();
    QTest::newRow("no such entry point") << kTestApp << QStringLiteral("no_such_entry");
}

void TestEngine::missingAppLibrary()
{
    QFETCH(QString, library);
    QFETCH(QString, entry);
    // Not only silences the warning: Qt Test fails the run if no such message comes, so every kind
    // of failure has to be reported.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^corvanta engine: ")));
    CvViewControllerRef controller = makeController(library, entry);
    // The refusal comes from the creation itself, so a host learns of it before it shows a window
    // or enters its event loop.
    QVERIFY(!controller);
    // A host may go on with the null controller it got, so the calls below have to accept null.
    QCOMPARE(CvViewControllerGetEngine(nullptr), nullptr);
    QCOMPARE(CvViewControllerGetView(nullptr), nullptr);
    CvViewControllerDestroy(nullptr);
    QCOMPARE(testAppCalls(), QString());
}

void TestEngine::relativePathResolvedAgainstProgramFolder()
{
    const QString relative = QDir(QCoreApplication::applicationDirPath()).relativeFilePath(kTestApp);
    QVERIFY(QFileInfo(relative).isRelative());
    // The working folder is elsewhere, so only the program's folder can anchor the path.
    QTemporaryDir elsewhere;
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(elsewhere.path());
    CvViewControllerRef controller = makeController(relative);
    // Restored before the first check, because a failed QVERIFY returns at once and would leave
    // the later tests in a folder that is about to be removed.
    QDir::setCurrent(oldCwd);
    QVERIFY(controller);
    QTRY_COMPARE(testAppCalls(), QStringLiteral("main:\n"));
    CvViewControllerDestroy(controller);
}

void TestEngine::embedsIntoForeignWindow()
{
    CvViewControllerRef controller = makeController(kTestApp);
    QVERIFY(controller);
    QWindow host;
    host.resize(500, 400);
    // Creates the native window without showing it, so that it has an id to embed into.
    host.create();
    const intptr_t hostId = static_cast<intptr_t>(host.winId());
    // Taken before the embedding, so the later comparison can show that the view was moved into
    // the host and not created anew.
    const intptr_t viewId = CvViewGetNativeWindow(CvViewControllerGetView(controller));
    intptr_t result = 0;
    // What matters is the host's window id: the first message that names it makes the view its
    // child. The message itself stays unanswered, so the host still handles it.
    QVERIFY(!CvViewControllerHandleTopLevelWindowProc(controller, hostId, 0x0005, 0, 0, &result));
    EngineView* view = viewOf(controller);
    QVERIFY(view->windowHandle());
    QWindow* parent = view->windowHandle()->parent();
    QVERIFY(parent);
    QCOMPARE(static_cast<intptr_t>(parent->winId()), hostId);
    QCOMPARE(view->foreignParent(), parent);
    // The host may already hold the view's native window: it keeps its id.
    QCOMPARE(CvViewGetNativeWindow(CvViewControllerGetView(controller)), viewId);
    // Later messages keep the same embedding.
    QVERIFY(!CvViewControllerHandleTopLevelWindowProc(controller, hostId, 0x0006, 1, 0, &result));
    QCOMPARE(view->windowHandle()->parent(), parent);
    CvViewControllerDestroy(controller);
}

void TestEngine::monitorDpi()
{
    // The run with QT_SCALE_FACTOR set (test_engine_scaled) expects that scale, the plain run 1.
    const double factor = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                              ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                              : QGuiApplication::primaryScreen()->devicePixelRatio();
    // A scale of 1 gives 96, and a scale of 1.5 gives 144.
    QCOMPARE(CvGetDpiForMonitor(0), unsigned(qRound(96 * factor)));
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
        // Guards the scaled run itself: with a scale that had no effect the comparison above would
        // pass without testing anything.
        QVERIFY(CvGetDpiForMonitor(0) != 96);
    }
    CvEngineResyncOutputStreams();
}

void TestEngine::urlLauncherCanLaunch_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("can");
    QTest::newRow("https") << QStringLiteral("https://www.example.com/x?y=1") << true;
    QTest::newRow("http") << QStringLiteral("http://127.0.0.1:8100") << true;
    QTest::newRow("empty") << QString() << false;
    // Without a scheme the whole text is parsed as a relative path, so there is no host and
    // nothing to choose a program by.
    QTest::newRow("no scheme") << QStringLiteral("www.example.com") << false;
    QTest::newRow("http without host") << QStringLiteral("http://") << false;
    // A file URL is accepted only for a file that exists, so this row needs a real one and the
    // next row names one that is absent.
    QTest::newRow("existing file")
        << QUrl::fromLocalFile(QStringLiteral(CORVANTA_RUNTIME_DIR "/data/icudtl.dat")).toString() << true;
    QTest::newRow("missing file") << QStringLiteral("file:///nonexistent/x.mp4") << false;
}

void TestEngine::urlLauncherCanLaunch()
{
    QFETCH(QString, url);
    QFETCH(bool, can);
    CvViewControllerRef controller = makeController(kTestApp);
    QVERIFY(controller);
    UrlLauncherPluginRegisterWithRegistrar(
        CvEngineGetPluginRegistrar(CvViewControllerGetEngine(controller), CV_URL_LAUNCHER_PLUGIN_REGISTRAR_NAME));
    QCOMPARE(UrlLauncherService::instance()->canLaunchUrl(QUrl(url)), can);
    CvViewControllerDestroy(controller);
}

void TestEngine::urlLauncherMissingDocument()
{
    CvViewControllerRef controller = makeController(kTestApp);
    QVERIFY(controller);
    UrlLauncherPluginRegisterWithRegistrar(
        CvEngineGetPluginRegistrar(CvViewControllerGetEngine(controller), CV_URL_LAUNCHER_PLUGIN_REGISTRAR_NAME));
    // A missing document, an empty path and an address without a host must each come back as
    // false, which is how a caller learns that nothing was opened.
    QVERIFY(!UrlLauncherService::instance()->openDocument(QStringLiteral("/nonexistent/a.mp4")));
    QVERIFY(!UrlLauncherService::instance()->openDocument(QString()));
    QVERIFY(!UrlLauncherService::instance()->launchUrl(QUrl(QStringLiteral("http://"))));
    CvViewControllerDestroy(controller);
}

void TestEngine::videoPlayerPlaysClipOnce()
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
    // One second at 25 frames per second: the later checks expect 25 frames and about 1000 ms from
    // these numbers.
    QVERIFY(makeMedia(
        clip, {QStringLiteral("testsrc=size=320x240:rate=25:d=1")},
        {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")}));
    CvViewControllerRef controller = makeController(kTestApp);
    QVERIFY(controller);
    VideoPlayerPluginRegisterWithRegistrar(
        CvEngineGetPluginRegistrar(CvViewControllerGetEngine(controller), CV_VIDEO_PLAYER_PLUGIN_REGISTRAR_NAME));
    std::unique_ptr<VideoPlayer> player = VideoPlayerService::instance()->createPlayer(clip);
    QVERIFY(player);
    // Creating a player is what loads the backend. runnerShowsMainWindow() checks the other half,
    // that it is not loaded before.
    QVERIFY(loadedLibraries(QCoreApplication::applicationPid()).contains(QStringLiteral("libvideo_player_backend.so")));
    QVERIFY(!player->isInitialized());
    QVERIFY(testing::await(player->initialize()));
    QVERIFY(player->isInitialized());
    QVERIFY2(player->errorDescription().isEmpty(), qPrintable(player->errorDescription()));
    // A container may round the length of the clip, so anything from 900 to 1100 ms passes.
    QVERIFY2(qAbs(player->durationMs() - 1000) <= 100, qPrintable(QString::number(player->durationMs())));

    // The spies are connected before play(), so the first frames and state changes are counted
    // too.
    QSignalSpy frames(player->videoSink(), &QVideoSink::videoFrameChanged);
    QSignalSpy changes(player.get(), &VideoPlayer::stateChanged);
    std::unique_ptr<QWidget> view(player->createView(nullptr));
    QVERIFY(view);
    view->resize(320, 240);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    player->setLooping(false);
    // Double speed brings the one-second clip to its end in about half a second; looping is off,
    // so that the end is reached at all.
    player->setPlaybackSpeed(2.0);
    player->play();
    QTRY_VERIFY_WITH_TIMEOUT(player->isCompleted(), 5000);
    QVERIFY(!player->isPlaying());
    QVERIFY(changes.count() > 2);
    // Allows a few frames to be dropped on a busy machine while still telling playback from a
    // single still picture.
    QVERIFY2(frames.count() >= 20, qPrintable(QString::number(frames.count())));  // 25 in the clip
    QVERIFY(qAbs(player->aspectRatio() - 320.0 / 240.0) < 0.01);
    const QVideoFrame last = player->videoSink()->videoFrame();
    QCOMPARE(last.size(), QSize(320, 240));
    // The view paints the picture itself: the test pattern's colours, not black.
    const QImage shown = view->grab().toImage();
    int coloured = 0;
    // Samples eight points, x = 10, 50 and so on up to 290, in one row of the picture. Black has
    // neither saturation nor brightness and fails both limits; half of the points are enough,
    // since some of the pattern's colours may fail too.
    for (int x = 10; x < 320; x += 40) {
        const QColor pixel = shown.pixelColor(x, 60);
        coloured += (pixel.saturation() > 100 && pixel.value() > 100) ? 1 : 0;
    }
    QVERIFY2(coloured >= 4, qPrintable(QString::number(coloured)));

    // Seeking clears the completed state; playing again starts over.
    player->seekTo(0);
    QVERIFY(!player->isCompleted());
    player->play();
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 2000);
    player->pause();
    QTRY_VERIFY(!player->isPlaying());
    player->release();
    QVERIFY(!player->isInitialized());
    // The view goes before the player whose picture it shows, and the player before the
    // controller, which ends the service that made it.
    view.reset();
    player.reset();
    CvViewControllerDestroy(controller);
}

void TestEngine::videoPlayerMissingFile()
{
    CvViewControllerRef controller = makeController(kTestApp);
    QVERIFY(controller);
    VideoPlayerPluginRegisterWithRegistrar(
        CvEngineGetPluginRegistrar(CvViewControllerGetEngine(controller), CV_VIDEO_PLAYER_PLUGIN_REGISTRAR_NAME));
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("gone.mp4"));
    std::unique_ptr<VideoPlayer> player = VideoPlayerService::instance()->createPlayer(missing);
    QVERIFY(!testing::await(player->initialize()));
    QVERIFY(!player->isInitialized());
    // The text names the file, so a user can see which one is gone.
    QVERIFY(player->errorDescription().contains(missing));

    // A file that is not a video fails with an error too.
    const QString junk = dir.filePath(QStringLiteral("junk.mp4"));
    QFile file(junk);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // This file opens without trouble, so the failure has to come from its contents. The wait
    // below is given a limit of 25000 for that.
    file.write(QByteArray(4096, 'x'));
    file.close();
    std::unique_ptr<VideoPlayer> broken = VideoPlayerService::instance()->createPlayer(junk);
    QVERIFY(!testing::await(broken->initialize(), 25000));
    QVERIFY(!broken->errorDescription().isEmpty());
    player.reset();
    broken.reset();
    CvViewControllerDestroy(controller);
}

void TestEngine::audioPlayerPlaysOnce()
{
    QTemporaryDir dir;
    const QString sound = dir.filePath(QStringLiteral("voice.wav"));
    // No codec is named: ffmpeg chooses one by the .wav ending.
    QVERIFY(makeMedia(sound, {QStringLiteral("sine=d=0.4")}, {}));
    CvViewControllerRef controller = makeController(kTestApp);
    QVERIFY(controller);
    AudioPlayerPluginRegisterWithRegistrar(
        CvEngineGetPluginRegistrar(CvViewControllerGetEngine(controller), CV_AUDIO_PLAYER_PLUGIN_REGISTRAR_NAME));
    std::unique_ptr<AudioPlayer> player = AudioPlayerService::instance()->createPlayer();
    QVERIFY(player);
    QVERIFY(loadedLibraries(QCoreApplication::applicationPid()).contains(QStringLiteral("libaudio_player_backend.so")));
    // Connected before play(), because the sound lasts only 0.4 seconds and its completion must
    // not be missed.
    QSignalSpy completed(player.get(), &AudioPlayer::completed);
    QVERIFY(testing::await(player->play(sound)));
    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 5000);
    QVERIFY(!player->isPlaying());  // once, no loop

    // Stopping ends playback without a completion: a later play completes as the second,
    // and the stopped one would have completed before it.
    QVERIFY(testing::await(player->play(sound)));
    player->stop();
    // The stopped state is visible at once, without waiting for the event loop.
    QVERIFY(!player->isPlaying());
    QVERIFY(testing::await(player->play(sound)));
    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 2, 5000);
    QVERIFY(!player->isPlaying());
    QCOMPARE(completed.count(), 2);
    player.reset();
    CvViewControllerDestroy(controller);
}

void TestEngine::audioPlayerMissingFile()
{
    CvViewControllerRef controller = makeController(kTestApp);
    QVERIFY(controller);
    AudioPlayerPluginRegisterWithRegistrar(
        CvEngineGetPluginRegistrar(CvViewControllerGetEngine(controller), CV_AUDIO_PLAYER_PLUGIN_REGISTRAR_NAME));
    std::unique_ptr<AudioPlayer> player = AudioPlayerService::instance()->createPlayer();
    // The failure arrives as the awaited result, so a caller need not listen for a completion that
    // will not come.
    QVERIFY(!testing::await(player->play(QStringLiteral("/nonexistent/voice.mp3"))));
    QVERIFY(!player->isPlaying());
    player.reset();
    CvViewControllerDestroy(controller);
}

void TestEngine::firstFrameGateOpensAtTheShownFrame()
{
    QObject context;
    int ran = 0;
    int dropped = 0;
    // No view waits: the work runs at once.
    QVERIFY(FirstFrameGate::isOpen());
    // The work is tied to a context object, which here outlives the view. The count of 1 right
    // after the call shows that it did not wait for the event loop.
    FirstFrameGate::whenOpen(&context, [&ran] { ++ran; });
    QCOMPARE(ran, 1);

    auto view = std::make_unique<EngineView>(320, 240);
    view->setRootWidget(new QLabel(QStringLiteral("root")));
    // A view that has not been shown yet is enough to close the gate, so work handed over from now
    // on is held back.
    QVERIFY(!FirstFrameGate::isOpen());
    FirstFrameGate::whenOpen(&context, [&ran] { ++ran; });
    {
        // This context dies at the end of the block, while the gate is still closed. Its work must
        // be dropped, because it could refer to things that died with it.
        QObject gone;
        FirstFrameGate::whenOpen(&gone, [&dropped] { ++dropped; });
    }
    // The frame a host gets while its window is hidden is not on screen.
    bool hiddenFrame = false;
    view->setNextFrameCallback([&hiddenFrame] { hiddenFrame = true; });
    QTRY_VERIFY(hiddenFrame);
    // Nor is a frame drawn into a picture while hidden.
    view->rootWidget()->grab();
    QCoreApplication::processEvents();
    QCOMPARE(ran, 1);
    QVERIFY(!FirstFrameGate::isOpen());

    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // The second piece of work, held since the gate closed, runs now: the count goes from 1 to 2.
    QTRY_COMPARE(ran, 2);
    QVERIFY(FirstFrameGate::isOpen());
    QCOMPARE(dropped, 0);
    // Later frames change nothing; later work runs at once.
    view->update();
    FirstFrameGate::whenOpen(&context, [&ran] { ++ran; });
    QCOMPARE(ran, 3);
}

// A page that paints every pixel of its own spares the widgets under it, the root among
// them, their paint events: the frames on screen still count.
void TestEngine::opaquePageOverTheRootStillCountsFrames()
{
    auto view = std::make_unique<EngineView>(320, 240);
    auto* root = new QWidget;
    auto* column = new QVBoxLayout(root);
    // Without margins the page covers the root completely. Any strip of the root left visible
    // would give it paint events and defeat the test.
    column->setContentsMargins(0, 0, 0, 0);
    auto* page = new QWidget;
    // Filling its whole background makes the page opaque to Qt, which can then skip painting what
    // lies below.
    page->setAutoFillBackground(true);
    column->addWidget(page);
    view->setRootWidget(root);
    EventCounter rootPaints(QEvent::Paint);
    root->installEventFilter(&rootPaints);
    EventCounter pagePaints(QEvent::Paint);
    page->installEventFilter(&pagePaints);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QTRY_VERIFY(pagePaints.count >= 1);
    bool gateOpenAtFrame = false;
    int frames = 0;
    // Hides the free function of the same name. It reads the gate during the callback, as the gate
    // must be open by the frame itself and not some time later.
    auto countFrame = [&] {
        ++frames;
        gateOpenAtFrame = FirstFrameGate::isOpen();
    };
    view->setNextFrameCallback(countFrame);
    QTRY_COMPARE(frames, 1);
    // The frame was on screen, so the work held back for it may run.
    QVERIFY(gateOpenAtFrame);
    view->setNextFrameCallback(countFrame);
    view->forceRedraw();
    QTRY_COMPARE(frames, 2);
    // Not one paint event reached the root, so both frames were noticed in some other way than by
    // its painting.
    QCOMPARE(rootPaints.count, 0);
}

void TestEngine::firstFrameGateOpensWithoutTheFrame_data()
{
    QTest::addColumn<bool>("viewGoes");
    QTest::newRow("the view goes unshown") << true;
    QTest::newRow("the view stays hidden") << false;
}

void TestEngine::firstFrameGateOpensWithoutTheFrame()
{
    QFETCH(bool, viewGoes);
    QObject context;
    int ran = 0;
    auto view = std::make_unique<EngineView>(320, 240);
    view->setRootWidget(new QLabel(QStringLiteral("root")));
    FirstFrameGate::whenOpen(&context, [&ran] { ++ran; });
    // A round of events alone must not release the work while an unshown view exists.
    QCoreApplication::processEvents();
    QCOMPARE(ran, 0);
    if (viewGoes) {
        // With the view gone no frame can come, so the work has nothing left to wait for.
        view.reset();
    }
    // A window that never shows (started minimised) holds the work back for a while only.
    QTRY_COMPARE_WITH_TIMEOUT(ran, 1, 10000);
    QVERIFY(FirstFrameGate::isOpen());
    // Confirms that the gate did not open because the view was shown after all.
    QVERIFY(!view || !view->isVisible());
}

void TestEngine::pluginBackendLiesBesideThePlugin()
{
    // The address of a function inside the plugin tells which library file holds it, so the folder
    // is found wherever the tree was installed.
    const QString pluginFolder =
        PluginBackend::folderOf(reinterpret_cast<const void*>(&VideoPlayerPluginRegisterWithRegistrar));
    // Both sides are made canonical, so a symbolic link in either path does not matter.
    QCOMPARE(QFileInfo(pluginFolder).canonicalFilePath(),
             QFileInfo(QStringLiteral(CORVANTA_RUNTIME_DIR)).canonicalFilePath());

    // A missing backend gives no function and says why.
    PluginBackend missing(reinterpret_cast<const void*>(&VideoPlayerPluginRegisterWithRegistrar),
                          QStringLiteral("no_such_backend"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot load .*no_such_backend")));
    // Nothing is loaded until a function is asked for, so the warning expected above comes from
    // this call.
    QVERIFY(!missing.resolve("NoSuchFunction"));
    QVERIFY(!missing.isLoaded());
    QVERIFY(!missing.errorString().isEmpty());
}

void TestEngine::runnerShowsMainWindow()
{
    QTemporaryDir dir;
    QVERIFY(layOutRuntime(dir.path(), true));
    QProcess runner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Makes the runner print a line at its first frame, while the next variable makes the app list
    // its services. Output is the only way to look into the other process.
    env.insert(QStringLiteral("CORVANTA_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    env.insert(QStringLiteral("ENGINE_TEST_APP_REPORT"), QStringLiteral("1"));
    runner.setProcessEnvironment(env);
    runner.setWorkingDirectory(QDir::tempPath());  // the tree must not depend on the working folder
    runner.start(dir.filePath(QStringLiteral("corvanta_app")), {QStringLiteral("--from-test")});
    QVERIFY(runner.waitForStarted());
    QByteArray output;
    QDeadlineTimer deadline(15000);
    // The two lines may come in either order, so both are required. The loop also ends after 15
    // seconds or when the runner stops, and the checks below then show what it had printed.
    while (!(output.contains("first-frame\n") && output.contains("services:")) && !deadline.hasExpired() &&
           runner.state() == QProcess::Running) {
        // Waits in short slices so that the deadline and the process state are looked at again
        // even when nothing is printed.
        runner.waitForReadyRead(200);
        output += runner.readAllStandardOutput();
    }
    QVERIFY2(output.contains("first-frame\n"), output.constData());
    QVERIFY2(output.contains("services: audio url video\n"), output.constData());
    // The players' backends, and Qt Multimedia with them, wait for the first player.
    const QString loaded = loadedLibraries(runner.processId());
    // A library that must be there is looked for first: it proves that the list could be read,
    // without which the two absence checks below would pass on an empty text.
    QVERIFY(loaded.contains(QStringLiteral("libvideo_player_plugin.so")));
    QVERIFY2(!loaded.contains(QStringLiteral("libQt6Multimedia")), qPrintable(loaded));
    QVERIFY(!loaded.contains(QStringLiteral("_backend.so")));

    QProcess info;
    // Asks the X server for the window by its title, so size and visibility are checked from
    // outside the process. This needs an X display and the xwininfo tool.
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), QStringLiteral("Corvanta")});
    QVERIFY(info.waitForFinished(5000));
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    QVERIFY2(text.contains(QStringLiteral("Width: 1280")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Height: 720")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("IsViewable")), qPrintable(text));

    runner.terminate();
    QVERIFY(runner.waitForFinished(5000));
}

// The engine installs Qt's Chinese texts when it creates the application, before the app's
// first widget.
void TestEngine::runnerShowsQtTextsInChinese()
{
    QTemporaryDir dir;
    QVERIFY(layOutRuntime(dir.path(), true));
    QProcess runner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ENGINE_TEST_APP_REPORT"), QStringLiteral("1"));
    runner.setProcessEnvironment(env);
    // Keeps the warnings apart from the report, as the two streams are checked for different
    // things.
    runner.setProcessChannelMode(QProcess::SeparateChannels);
    runner.start(dir.filePath(QStringLiteral("corvanta_app")), {});
    QVERIFY(runner.waitForStarted());
    QByteArray output;
    QDeadlineTimer deadline(15000);
    // The app prints this line last and flushes the three together, so the lines before it have
    // arrived as well.
    while (!output.contains("qt-media: ") && !deadline.hasExpired() && runner.state() == QProcess::Running) {
        runner.waitForReadyRead(200);
        output += runner.readAllStandardOutput();
    }
    runner.terminate();
    QVERIFY(runner.waitForFinished(5000));
    // Read after the process has ended, so that a warning printed late is still included.
    const QByteArray errors = runner.readAllStandardError();
    QVERIFY2(output.contains("qt-copy: 复制(&C)\n"), output.constData());
    QVERIFY2(output.contains("qt-media: 试图播放无效的 Qt 资源\n"), output.constData());
    QVERIFY2(!errors.contains("missing translation"), errors.constData());
}

// Without the file Qt stays English, and one line says so.
void TestEngine::missingTranslationKeepsEnglish()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("qtbase_zh_CN.qm"));
    QTest::ignoreMessage(
        QtWarningMsg,
        qPrintable(QStringLiteral("corvanta engine: missing translation %1; Qt's own texts stay in English")
                       .arg(QDir::toNativeSeparators(missing))));
    // The later tests of this suite see Qt as it was.
    const auto restore = qScopeGuard([] { qDeleteAll(qApp->findChildren<QTranslator*>()); });
    // False tells the caller that a file was missing; the text below then still has to be the
    // English one.
    QVERIFY(!QtTranslation::install(*qApp, missing));
    QCOMPARE(QCoreApplication::translate("QLineEdit", "&Copy"), QStringLiteral("&Copy"));
    // The files that are there are taken: the base module's and Multimedia's, whose texts
    // a player's error shows.
    for (const QString& path : QtTranslation::filePaths()) {
        QVERIFY2(QFile::exists(path), qPrintable(path));
    }
    // Fixes the number of files, because the loop above would also pass on an empty list.
    QCOMPARE(QtTranslation::filePaths().size(), 2);
    QVERIFY(QtTranslation::install(*qApp));
    QCOMPARE(QCoreApplication::translate("QLineEdit", "&Copy"), QStringLiteral("复制(&C)"));
    QCOMPARE(QCoreApplication::translate("MFPlayerSession", "Unsupported media, a codec is missing."),
             QStringLiteral("不支持的媒体，缺少编解码器。"));
    QCOMPARE(QCoreApplication::translate("QMediaPlayer", "Attempting to play invalid Qt resource"),
             QStringLiteral("试图播放无效的 Qt 资源"));
}

void TestEngine::runnerWithoutAppExitsWithOne()
{
    QTemporaryDir dir;
    QVERIFY(layOutRuntime(dir.path(), false));
    QProcess runner;
    runner.start(dir.filePath(QStringLiteral("corvanta_app")), QStringList());
    QVERIFY(runner.waitForFinished(10000));
    // Tells a deliberate exit from a crash, where the exit code would mean nothing.
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(runner.exitCode(), 1);
}

// Creates the application object before any test, so the engine finds one already there in this
// process. What it does when it makes the application itself can be seen only in the runner tests.
QTEST_MAIN(TestEngine)
#include "test_engine.moc"
