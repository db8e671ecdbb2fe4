// The C entry points of the engine, over the Qt classes of this folder.
#include "corvanta_engine.h"

#include "close_wait.h"
#include "early_start.h"
#include "engine_app_api.h"
#include "engine_host.h"
#include "engine_project.h"
#include "engine_view.h"
#include "host_window_message.h"
#include "plugin_registrar.h"
#include "qt_translation.h"
#include "view_controller.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QScreen>
#include <QWidget>

#ifdef Q_OS_WIN
#include <windows.h>

#include <shellscalingapi.h>

// HostWindowMessage keeps its own copies of these message numbers; comparing them with the Windows
// headers makes a mismatch stop the Windows build.
static_assert(HostWindowMessage::close == WM_CLOSE && HostWindowMessage::queryEndSession == WM_QUERYENDSESSION &&
              HostWindowMessage::endSession == WM_ENDSESSION);
#endif

#include <cstdio>
#include <iostream>
#include <vector>

namespace {

constexpr unsigned int kBaseDpi = 96;

// A null C string becomes a null QString, so the entry points can pass optional text on without
// checking it first.
QString fromUtf8(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

// QApplication keeps argc and argv by reference for its whole life.
int s_appArgc = 0;
// Owns the bytes that s_appArgv points into, so code here must leave both vectors alone once the
// QApplication has been built on them.
std::vector<QByteArray> s_appArgTexts;
std::vector<char*> s_appArgv;

// Builds the process's one QApplication from the first project that gets a view controller.
// Arguments of later projects do not reach Qt, because an existing application is kept as it is.
void ensureApplication(const EngineProject& project)
{
    if (QCoreApplication::instance()) {
        return;
    }
    s_appArgTexts.push_back(QFile::encodeName(EngineProject::programPath()));
    // Qt expects a program name in argv[0], so an empty path is replaced by a fixed name.
    if (s_appArgTexts.front().isEmpty()) {
        s_appArgTexts.front() = "corvanta_app";
    }
    for (const QString& argument : project.arguments()) {
        s_appArgTexts.push_back(argument.toUtf8());
    }
    // Pointers are taken only after the last text is added, and by reference: data() on a loop
    // copy would point into a buffer that dies with the copy.
    for (QByteArray& text : s_appArgTexts) {
        s_appArgv.push_back(text.data());
    }
    // The closing null is not counted in argc: a program name and two arguments give argc 3 and
    // four entries in s_appArgv.
    s_appArgv.push_back(nullptr);
    s_appArgc = static_cast<int>(s_appArgTexts.size());
    // Runs before the QApplication is constructed, so nothing it does during this call can rely on
    // the application object.
    EarlyStart::begin(EngineProject::resolvedPath(project.appLibraryPath()));
    // Qt may take its own options out of this copy; the entry point gets the project's list.
    auto* app = new QApplication(s_appArgc, s_appArgv.data());
    QtTranslation::install(*app);
}

}  // namespace

extern "C" {

CvEngineProjectRef CvEngineProjectCreate(const char* assets_path, const char* icu_data_path,
                                         const char* app_library_path)
{
    auto* project = new EngineProject(fromUtf8(assets_path), fromUtf8(icu_data_path), fromUtf8(app_library_path));
    return project->ref();
}

void CvEngineProjectSetEntrypoint(CvEngineProjectRef project, const char* entrypoint)
{
    if (project) {
        EngineProject::fromRef(project)->setEntrypoint(fromUtf8(entrypoint));
    }
}

// A null argv or a count of zero or less sets an empty list. For Qt to see the arguments, they
// must be set before the first CvViewControllerCreate.
void CvEngineProjectSetEntrypointArguments(CvEngineProjectRef project, int argc, const char* const* argv)
{
    if (!project) {
        return;
    }
    QStringList arguments;
    for (int i = 0; argv && i < argc; ++i) {
        arguments.append(fromUtf8(argv[i]));
    }
    EngineProject::fromRef(project)->setArguments(arguments);
}

// The copy is a separate object that needs its own CvEngineProjectDestroy.
CvEngineProjectRef CvEngineProjectCopy(CvEngineProjectRef project)
{
    if (!project) {
        return nullptr;
    }
    return (new EngineProject(*EngineProject::fromRef(project)))->ref();
}

void CvEngineProjectDestroy(CvEngineProjectRef project) { delete EngineProject::fromRef(project); }

// The application must exist before the controller, since Qt widgets cannot be created without
// one. On success the caller owns the controller and ends it with CvViewControllerDestroy; a null
// project or a failed creation gives null.
CvViewControllerRef CvViewControllerCreate(int width, int height, CvEngineProjectRef project)
{
    if (!project) {
        return nullptr;
    }
    const EngineProject& description = *EngineProject::fromRef(project);
    ensureApplication(description);
    std::unique_ptr<ViewController> controller = ViewController::create(width, height, description);
    return controller ? controller.release()->ref() : nullptr;
}

void CvViewControllerDestroy(CvViewControllerRef controller) { delete ViewController::fromRef(controller); }

CvEngineRef CvViewControllerGetEngine(CvViewControllerRef controller)
{
    EngineHost* engine = controller ? ViewController::fromRef(controller)->engine() : nullptr;
    return engine ? engine->ref() : nullptr;
}

CvViewRef CvViewControllerGetView(CvViewControllerRef controller)
{
    EngineView* view = controller ? ViewController::fromRef(controller)->view() : nullptr;
    return view ? view->ref() : nullptr;
}

void CvViewControllerForceRedraw(CvViewControllerRef controller)
{
    if (EngineView* view = controller ? ViewController::fromRef(controller)->view() : nullptr) {
        view->forceRedraw();
    }
}

bool CvViewControllerHandleTopLevelWindowProc(CvViewControllerRef controller, intptr_t window, unsigned int message,
                                              uintptr_t wparam, intptr_t lparam, intptr_t* result)
{
    Q_UNUSED(lparam);
    // The first message from the host's top-level window tells the view its foreign parent;
    // Qt handles the view's own native messages itself.
    EngineView* view = controller ? ViewController::fromRef(controller)->view() : nullptr;
    if (!view) {
        return false;
    }
    // This runs for every message that arrives while there is a view, ahead of the handling, so
    // embedInto has to accept the same window repeatedly.
    view->embedInto(static_cast<WId>(window));
    return view->handleHostWindowMessage(message, wparam, result);
}

intptr_t CvViewGetNativeWindow(CvViewRef view)
{
    // winId() creates the native window if the widget has none yet, so this call can have that
    // side effect.
    return view ? static_cast<intptr_t>(EngineView::fromRef(view)->winId()) : 0;
}

void CvEngineSetNextFrameCallback(CvEngineRef engine, CvNextFrameCallback callback, void* user_data)
{
    EngineView* view = engine ? EngineHost::fromRef(engine)->view() : nullptr;
    if (!view) {
        return;
    }
    if (!callback) {
        view->setNextFrameCallback(nullptr);
        return;
    }
    // Only the raw user_data pointer is captured, so the caller must keep what it points to alive
    // for as long as the callback may run.
    view->setNextFrameCallback([callback, user_data] { callback(user_data); });
}

void CvEngineReloadSystemFonts(CvEngineRef engine)
{
    EngineView* view = engine ? EngineHost::fromRef(engine)->view() : nullptr;
    if (!view || !qApp) {
        return;
    }
    // Every widget re-resolves its font and lays itself out again.
    const QList<QWidget*> widgets = view->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        QEvent change(QEvent::ApplicationFontChange);
        // sendEvent delivers at once and does not take ownership, so the event can live on the
        // stack and every handler has run before the redraw below.
        QCoreApplication::sendEvent(widget, &change);
    }
    view->forceRedraw();
}

CvPluginRegistrarRef CvEngineGetPluginRegistrar(CvEngineRef engine, const char* plugin_name)
{
    PluginRegistrar* registrar = engine ? EngineHost::fromRef(engine)->registrar(fromUtf8(plugin_name)) : nullptr;
    return registrar ? registrar->ref() : nullptr;
}

unsigned int CvGetDpiForMonitor(intptr_t monitor)
{
#ifdef Q_OS_WIN
    // The host asks before it starts the engine, so the monitor itself answers, not a QScreen.
    HMONITOR handle =
        monitor != 0 ? reinterpret_cast<HMONITOR>(monitor) : ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    UINT dpiX = 0;
    UINT dpiY = 0;
    // A failed query or a zero result falls through to kBaseDpi, so the host never gets 0 as a
    // scale.
    if (SUCCEEDED(::GetDpiForMonitor(handle, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) && dpiX > 0) {
        return dpiX;
    }
    return kBaseDpi;
#else
    // No native monitor handles here: the primary screen's scale of logical to device pixels.
    Q_UNUSED(monitor);
    // primaryScreen() needs a QGuiApplication; before one exists, as when the host asks ahead of
    // creating a controller, the answer is kBaseDpi.
    QScreen* screen =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
    if (!screen) {
        return kBaseDpi;
    }
    // A ratio of 1.5 gives 96 * 1.5 = 144, and 1.25 gives 120.
    const int dpi = qRound(kBaseDpi * screen->devicePixelRatio());
    return dpi > 0 ? static_cast<unsigned int>(dpi) : kBaseDpi;
#endif
}

void CvEngineResyncOutputStreams(void)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::ios_base::sync_with_stdio(true);
    // An earlier failed write leaves an error flag set, and the stream would drop all later output
    // until it is cleared.
    std::cout.clear();
    std::cerr.clear();
}

// Blocks until the application quits and returns its exit code. Without a QApplication, which
// CvViewControllerCreate sets up, it returns 1 at once.
int CvEngineRunEventLoop(void)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return 1;
    }
    return QApplication::exec();
}

}  // extern "C"

// A later call replaces the earlier function, and an empty one turns the wait off, because
// CloseWait::run tests it before calling.
void cvEngineSetCloseWait(std::function<void()> wait) { CloseWait::set(std::move(wait)); }

void cvEngineSetCloseStop(std::function<void()> stop) { CloseWait::setStop(std::move(stop)); }

QWidget* cvEngineRootParent()
{
    EngineHost* engine = EngineHost::active();
    return engine ? engine->view() : nullptr;
}

// Takes over root in either case: without an active engine and view it is deleted here, so the
// caller must not use the pointer after a failed handover.
void cvEngineSetRootWidget(QWidget* root)
{
    EngineHost* engine = EngineHost::active();
    EngineView* view = engine ? engine->view() : nullptr;
    if (!view) {
        qWarning("corvanta engine: a root widget was handed over without a running engine");
        delete root;
        return;
    }
    view->setRootWidget(root);
}
