/*
 * Creates the URL launcher service, sets it as the UrlLauncherService instance and leaves the
 * registrar a callback that deletes it. A null or already registered registrar changes nothing.
 */
#include "url_launcher_plugin.h"

#include "desktop_url_launcher_service.h"
#include "engine/plugin_registrar.h"

void UrlLauncherPluginRegisterWithRegistrar(CvPluginRegistrarRef ref)
{
    PluginRegistrar* registrar = PluginRegistrar::fromRef(ref);
    if (!registrar || registrar->isRegistered()) {
        return;
    }
    auto* service = new DesktopUrlLauncherService;
    UrlLauncherService::setInstance(service);
    registrar->registered([service] { delete service; });
}
