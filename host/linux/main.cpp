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

#include <cstdio>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Lets a benchmark see when the first frame is on screen: after the shown window's first
// paint has gone through, not merely when it was asked to show.
class FirstPaintReporter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                std::fputs("first-frame\n", stdout);
                std::fflush(stdout);
                deleteLater();
            });
        }
        return QObject::eventFilter(watched, event);
    }
};

void revealWindow(void* userData)
{
    auto* window = static_cast<QWidget*>(userData);
    if (qEnvironmentVariableIsSet("CORVANTA_REPORT_FIRST_FRAME")) {
        window->installEventFilter(new FirstPaintReporter(window));
    }
    window->showNormal();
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
