/* Registration export of the url launcher plugin. Plain C, so any host can call it. */
#ifndef CORVANTA_URL_LAUNCHER_PLUGIN_H
#define CORVANTA_URL_LAUNCHER_PLUGIN_H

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
#define CV_URL_LAUNCHER_PLUGIN_REGISTRAR_NAME "UrlLauncherPlugin"

#if defined(__cplusplus)
extern "C" {
#endif

CV_PLUGIN_EXPORT void UrlLauncherPluginRegisterWithRegistrar(CvPluginRegistrarRef registrar);

#if defined(__cplusplus)
}
#endif

#endif
