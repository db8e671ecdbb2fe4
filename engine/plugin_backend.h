#pragma once

#include "corvanta_engine.h"

#include <QFunctionPointer>
#include <QLibrary>
#include <QString>

// The part of a plugin that needs heavy libraries (Qt Multimedia and its audio and codec
// stack), built as a library of its own beside the plugin's and loaded when first used, so
// those libraries stay out of the program's start-up.
class CV_ENGINE_EXPORT PluginBackend {
public:
    // `anchor`: any function of the plugin's library, which tells where it lies; `baseName`:
    // the backend's name without prefix and suffix ("video_player_backend").
    PluginBackend(const void* anchor, const QString& baseName);
    PluginBackend(const PluginBackend&) = delete;
    PluginBackend& operator=(const PluginBackend&) = delete;

    // The backend's function `symbol`, loading the library the first time; null (with a
    // warning and errorString()) when the library or the function cannot be found.
    QFunctionPointer resolve(const char* symbol);
    QString errorString() const { return m_error; }
    bool isLoaded() const { return m_library.isLoaded(); }

    // The folder of the library that holds `address`; empty when the platform cannot tell.
    static QString folderOf(const void* address);

private:
    QLibrary m_library;
    QString m_error;
};
