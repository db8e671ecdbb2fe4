// Entry point of the app library: the engine has created the application object and
// registered the platform services before it calls corvanta_app_main.

#include "app/corvanta_app.h"
#include "core/app_config.h"
#include "core/provider_container.h"
#include "engine/engine_app_api.h"
#include "theme/corvanta_theme.h"

#include <QApplication>

#include <QCoroTask>

namespace {

QCoro::Task<> startApp()
{
    // (1) bind the toolkit's look to the app: fonts, icon font, palette and style sheet.
    CorvantaTheme::install(*qApp);
    // (2) the version must be known before the first screen can show it.
    co_await AppConfig::load();
    // (3) the root view inside one container that lives for the whole run.
    static ProviderContainer* container = new ProviderContainer;
    // Built where the engine hosts it, so handing it over does not polish every widget again.
    cvEngineSetRootWidget(new CorvantaApp(*container, cvEngineRootParent()));
}

}  // namespace

#ifdef Q_OS_WIN
#define CORVANTA_APP_ENTRY __declspec(dllexport)
#else
#define CORVANTA_APP_ENTRY __attribute__((visibility("default")))
#endif

extern "C" CORVANTA_APP_ENTRY void corvanta_app_main(int argc, const char* const* argv)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    startApp();
}
