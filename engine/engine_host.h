#pragma once

#include "corvanta_engine.h"

#include <QLibrary>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class EngineProject;
class EngineView;
class PluginRegistrar;

// The engine of one view controller: loads the app library, runs its entry point, keeps the
// plugin registrars and what the plugins registered.
class CV_ENGINE_EXPORT EngineHost {
public:
    EngineHost(const EngineProject& project, EngineView* view);
    ~EngineHost();
    EngineHost(const EngineHost&) = delete;
    EngineHost& operator=(const EngineHost&) = delete;

    static EngineHost* fromRef(CvEngineRef ref) { return reinterpret_cast<EngineHost*>(ref); }
    CvEngineRef ref() { return reinterpret_cast<CvEngineRef>(this); }
    // The engine whose app is running (the latest started one still alive).
    static EngineHost* active();

    // Loads the app library and finds its entry point, which then runs from the event loop;
    // false (with a warning) when the library or the entry point cannot be found.
    bool start();
    bool entrypointRan() const { return m_entrypointRan; }
    QString errorText() const { return m_error; }

    EngineView* view() const;
    // One registrar per plugin name, made on first request; null for an empty name.
    PluginRegistrar* registrar(const QString& pluginName);
    // Plugin names in the order they registered.
    QStringList registeredPlugins() const { return m_registrationOrder; }
    void addRegistration(const QString& pluginName, std::function<void()> release);

private:
    void runEntrypoint(CvAppEntrypoint entry);

    QString m_libraryPath;
    QString m_entrypoint;
    QStringList m_arguments;
    QString m_assetsPath;
    QString m_error;
    bool m_entrypointRan = false;
    QPointer<EngineView> m_view;
    QLibrary m_library;
    std::map<QString, std::unique_ptr<PluginRegistrar>> m_registrars;
    QStringList m_registrationOrder;
    std::vector<std::function<void()>> m_releases;
};
