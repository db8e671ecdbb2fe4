/* Registration export of the audio player plugin. Plain C, so any host can call it. */
#ifndef CORVANTA_AUDIO_PLAYER_PLUGIN_H
#define CORVANTA_AUDIO_PLAYER_PLUGIN_H

#include "corvanta_engine.h"

#if defined(_WIN32)
#if defined(CORVANTA_PLUGIN_BUILD)
#define CV_PLUGIN_EXPORT __declspec(dllexport)
#else
#define CV_PLUGIN_EXPORT __declspec(dllimport)
#endif
#else
#define CV_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

/* The name under which the host asks the engine for this plugin's registrar. */
#define CV_AUDIO_PLAYER_PLUGIN_REGISTRAR_NAME "AudioPlayerPlugin"

#if defined(__cplusplus)
extern "C" {
#endif

CV_PLUGIN_EXPORT void AudioPlayerPluginRegisterWithRegistrar(CvPluginRegistrarRef registrar);

#if defined(__cplusplus)
}
#endif

#endif
