/*
 * Installs the video player service once per registrar; a null or already registered one is left
 * alone.
 */
#include "video_player_plugin.h"

#include "engine/plugin_registrar.h"
#include "qt_video_player_service.h"

void VideoPlayerPluginRegisterWithRegistrar(CvPluginRegistrarRef ref)
{
    PluginRegistrar* registrar = PluginRegistrar::fromRef(ref);
    if (!registrar || registrar->isRegistered()) {
        return;
    }
    auto* service = new QtVideoPlayerService;
    VideoPlayerService::setInstance(service);
    // The service is held by raw pointer until this callback deletes it.
    registrar->registered([service] { delete service; });
}
