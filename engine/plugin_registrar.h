#pragma once

#include "corvanta_engine.h"

#include <QString>

#include <functional>

class EngineHost;

// The registrar a plugin receives: the plugin registers its service, then reports it here
// with the function that takes the service down when the engine ends.
class CV_ENGINE_EXPORT PluginRegistrar {
public:
    PluginRegistrar(EngineHost* engine, QString pluginName);
    PluginRegistrar(const PluginRegistrar&) = delete;
    PluginRegistrar& operator=(const PluginRegistrar&) = delete;

    static PluginRegistrar* fromRef(CvPluginRegistrarRef ref) { return reinterpret_cast<PluginRegistrar*>(ref); }
    CvPluginRegistrarRef ref() { return reinterpret_cast<CvPluginRegistrarRef>(this); }

    const QString& pluginName() const { return m_pluginName; }
    bool isRegistered() const { return m_registered; }
    // Records the plugin as registered (once; later calls run `release` at once and are
    // otherwise ignored). `release` runs when the engine ends, in reverse registration order.
    void registered(std::function<void()> release);

private:
    EngineHost* m_engine;
    QString m_pluginName;
    bool m_registered = false;
};
