/*
 * Creates the audio player service, sets it as the AudioPlayerService instance and leaves the
 * registrar a callback that deletes it. A null or already registered registrar changes nothing.
 */
#include "audio_player_plugin.h"

#include "engine/plugin_registrar.h"
#include "qt_audio_player_service.h"

void AudioPlayerPluginRegisterWithRegistrar(CvPluginRegistrarRef ref)
{
    PluginRegistrar* registrar = PluginRegistrar::fromRef(ref);
    if (!registrar || registrar->isRegistered()) {
        return;
    }
    auto* service = new QtAudioPlayerService;
    AudioPlayerService::setInstance(service);
    registrar->registered([service] { delete service; });
}
