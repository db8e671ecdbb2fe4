#pragma once

// The exports of a plugin's backend library (PluginBackend), found by name at run time.
#if defined(_WIN32)
#if defined(CORVANTA_BACKEND_BUILD)
#define CV_BACKEND_EXPORT __declspec(dllexport)
#else
#define CV_BACKEND_EXPORT
#endif
#else
#define CV_BACKEND_EXPORT __attribute__((visibility("default")))
#endif
