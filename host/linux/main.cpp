// The Linux runner: the host's start-up without Win32. Builds the engine project from the
// "data" folder beside the program, starts the engine, registers the plugins and shows the
// view as the main window once the app has drawn its first frame.
#include "audio_player_plugin.h"
#include "corvanta_engine.h"
#include "url_launcher_plugin.h"
#include "video_player_plugin.h"

#include <QByteArray>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Lets a benchmark see when the first frame is on screen: after the shown window's first
// expose has been drawn, not merely when it was asked to show. The window draws what is
// exposed while it handles the expose; a page that paints every pixel of its own spares the
// widgets under it their paint events, so those cannot tell. With the value "exit" the
// program ends right there and with "stop" it halts there, so a profile of the start, or a
// look at what it has loaded, holds the start and nothing after it.
class FirstPaintReporter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                std::fputs("first-frame\n", stdout);
                std::fflush(stdout);
                const QByteArray mode = qgetenv("CORVANTA_REPORT_FIRST_FRAME");
                if (mode == "exit") {
                    std::_Exit(0);
                } else if (mode == "stop") {
                    std::raise(SIGSTOP);
                }
                deleteLater();
            });
        }
        return QObject::eventFilter(watched, event);
    }
};

void revealWindow(void* userData)
{
    auto* window = static_cast<QWidget*>(userData);
    window->showNormal();
    if (qEnvironmentVariableIsSet("CORVANTA_REPORT_FIRST_FRAME") && window->windowHandle()) {
        window->windowHandle()->installEventFilter(new FirstPaintReporter(window));
    }
    window->raise();
    window->activateWindow();
}

}  // namespace

int main(int argc, char** argv)
{
    CvEngineProjectRef project =
        CvEngineProjectCreate("data/" CV_ENGINE_ASSET_BUNDLE_DIR, "data/icudtl.dat", "data/app.so");
    CvEngineProjectSetEntrypointArguments(project, argc > 0 ? argc - 1 : 0, argc > 0 ? argv + 1 : argv);
    CvViewControllerRef controller = CvViewControllerCreate(kWidth, kHeight, project);
    CvEngineProjectDestroy(project);

    CvEngineRef engine = controller ? CvViewControllerGetEngine(controller) : nullptr;
    CvViewRef view = controller ? CvViewControllerGetView(controller) : nullptr;
    QWidget* window = view ? QWidget::find(static_cast<WId>(CvViewGetNativeWindow(view))) : nullptr;
    if (!engine || !window) {
        std::fputs("corvanta_app: the engine could not be started\n", stderr);
        CvViewControllerDestroy(controller);
        return 1;
    }

    AudioPlayerPluginRegisterWithRegistrar(CvEngineGetPluginRegistrar(engine, CV_AUDIO_PLAYER_PLUGIN_REGISTRAR_NAME));
    UrlLauncherPluginRegisterWithRegistrar(CvEngineGetPluginRegistrar(engine, CV_URL_LAUNCHER_PLUGIN_REGISTRAR_NAME));
    VideoPlayerPluginRegisterWithRegistrar(CvEngineGetPluginRegistrar(engine, CV_VIDEO_PLAYER_PLUGIN_REGISTRAR_NAME));

    window->setWindowTitle(QStringLiteral("Corvanta"));
    window->resize(kWidth, kHeight);
    CvEngineSetNextFrameCallback(engine, revealWindow, window);
    CvViewControllerForceRedraw(controller);

    const int code = CvEngineRunEventLoop();
    CvViewControllerDestroy(controller);
    return code;
}
