/*
 * The embedding interface of the Corvanta UI engine.
 *
 * This is the only header a host program needs: plain C, no Qt, so the Windows host
 * builds with mingw alone. Paths and texts are UTF-8. Native handles are passed as
 * integers wide enough for a pointer (HWND / HMONITOR on Windows, X11 ids elsewhere).
 */
#ifndef CORVANTA_ENGINE_H
#define CORVANTA_ENGINE_H

#include <stdbool.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(CORVANTA_ENGINE_BUILD)
#define CV_ENGINE_EXPORT __declspec(dllexport)
#else
#define CV_ENGINE_EXPORT __declspec(dllimport)
#endif
#else
#define CV_ENGINE_EXPORT __attribute__((visibility("default")))
#endif

#if defined(__cplusplus)
extern "C" {
#endif

typedef struct CvEngineProject_* CvEngineProjectRef;
typedef struct CvViewController_* CvViewControllerRef;
typedef struct CvEngine_* CvEngineRef;
typedef struct CvView_* CvViewRef;
typedef struct CvPluginRegistrar_* CvPluginRegistrarRef;

/* Name of the engine's asset bundle folder inside the program's data folder. */
#define CV_ENGINE_ASSET_BUNDLE_DIR "assets"

/* The entry point the engine calls in the app library when no other is named. */
#define CV_ENGINE_DEFAULT_ENTRYPOINT "corvanta_app_main"

/* Signature of an app library entry point. The arguments are the host's, after its own path. */
typedef void (*CvAppEntrypoint)(int argc, const char* const* argv);

/* --- engine project: where the engine finds its assets, ICU data and the app library --- */

/* Relative paths are resolved against the folder of the running program. */
CV_ENGINE_EXPORT CvEngineProjectRef CvEngineProjectCreate(const char* assets_path, const char* icu_data_path,
                                                          const char* app_library_path);
/* NULL or "" selects CV_ENGINE_DEFAULT_ENTRYPOINT. */
CV_ENGINE_EXPORT void CvEngineProjectSetEntrypoint(CvEngineProjectRef project, const char* entrypoint);
/* The texts are copied. */
CV_ENGINE_EXPORT void CvEngineProjectSetEntrypointArguments(CvEngineProjectRef project, int argc,
                                                            const char* const* argv);
CV_ENGINE_EXPORT CvEngineProjectRef CvEngineProjectCopy(CvEngineProjectRef project);
CV_ENGINE_EXPORT void CvEngineProjectDestroy(CvEngineProjectRef project);

/* --- view controller: one engine and one view of a given client size --- */

/* Starts the engine from the project: loads the app library and finds its entry point,
 * which runs from the UI event loop, so plugins registered right after this call are in
 * place when the app starts.
 * Returns NULL when the engine cannot start; the controller may also come back
 * without an engine or a view, which the host must check. */
CV_ENGINE_EXPORT CvViewControllerRef CvViewControllerCreate(int width, int height, CvEngineProjectRef project);
/* Ends the view and the engine. */
CV_ENGINE_EXPORT void CvViewControllerDestroy(CvViewControllerRef controller);
CV_ENGINE_EXPORT CvEngineRef CvViewControllerGetEngine(CvViewControllerRef controller);
CV_ENGINE_EXPORT CvViewRef CvViewControllerGetView(CvViewControllerRef controller);
CV_ENGINE_EXPORT void CvViewControllerForceRedraw(CvViewControllerRef controller);
/* Offers a top-level window message to the engine. Returns true when the engine handled
 * it; *result then holds the answer. WM_CLOSE makes the pages' last saves and waits for them
 * before the host's own handling closes the window; a WM_CLOSE that comes during that wait is
 * handled (the window must stay). WM_QUERYENDSESSION is answered TRUE, and WM_ENDSESSION for a
 * session that ends makes and waits for the same saves before it is answered. */
CV_ENGINE_EXPORT bool CvViewControllerHandleTopLevelWindowProc(CvViewControllerRef controller, intptr_t window,
                                                               unsigned int message, uintptr_t wparam, intptr_t lparam,
                                                               intptr_t* result);

/* The native window of the view, to be embedded as the host's child window. */
CV_ENGINE_EXPORT intptr_t CvViewGetNativeWindow(CvViewRef view);

/* --- engine --- */

typedef void (*CvNextFrameCallback)(void* user_data);
/* Calls back once, on the UI thread, when the next frame has been drawn. */
CV_ENGINE_EXPORT void CvEngineSetNextFrameCallback(CvEngineRef engine, CvNextFrameCallback callback, void* user_data);
CV_ENGINE_EXPORT void CvEngineReloadSystemFonts(CvEngineRef engine);
/* The registrar of one plugin, by the plugin's registrar name. */
CV_ENGINE_EXPORT CvPluginRegistrarRef CvEngineGetPluginRegistrar(CvEngineRef engine, const char* plugin_name);

/* --- process-wide --- */

/* DPI of a monitor (HMONITOR on Windows; 0 means the primary screen). 96 when unknown. */
CV_ENGINE_EXPORT unsigned int CvGetDpiForMonitor(intptr_t monitor);
/* Re-synchronises the engine's output streams after the host attached a console. */
CV_ENGINE_EXPORT void CvEngineResyncOutputStreams(void);
/* For hosts without a message loop of their own (Linux): runs the UI event loop until
 * the last window closes, and gives its exit code. */
CV_ENGINE_EXPORT int CvEngineRunEventLoop(void);

#if defined(__cplusplus)
}
#endif

#endif /* CORVANTA_ENGINE_H */
