/* Registration export of the video player plugin. Plain C, so any host can call it. */
#ifndef CORVANTA_VIDEO_PLAYER_PLUGIN_H
#define CORVANTA_VIDEO_PLAYER_PLUGIN_H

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
#define CV_VIDEO_PLAYER_PLUGIN_REGISTRAR_NAME "VideoPlayerPlugin"

#if defined(__cplusplus)
extern "C" {
#endif

CV_PLUGIN_EXPORT void VideoPlayerPluginRegisterWithRegistrar(CvPluginRegistrarRef registrar);

#if defined(__cplusplus)
}
#endif

#endif
