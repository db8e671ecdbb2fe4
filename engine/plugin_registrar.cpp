/*
 * Passes a plugin's first report on to the engine host under the plugin's name; the flag keeps a
 * second one from reaching it.
 */
#include "plugin_registrar.h"

#include "engine_host.h"

PluginRegistrar::PluginRegistrar(EngineHost* engine, QString pluginName)
    : m_engine(engine), m_pluginName(std::move(pluginName))
{
}

void PluginRegistrar::registered(std::function<void()> release)
{
    if (m_registered) {
        if (release) {
            release();
        }
        return;
    }
    m_registered = true;
    m_engine->addRegistration(m_pluginName, std::move(release));
}
