/*
 * Brings up the app library for one view and keeps what plugins register until the engine ends.
 * start() loads the library and queues the entry point, which runEntrypoint() calls on a later
 * turn of the event loop. Registrars and release callbacks gather in the host, and its destructor
 * runs the callbacks.
 */
#include "engine_host.h"

#include "early_start.h"
#include "engine_project.h"
#include "engine_view.h"
#include "plugin_registrar.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {
EngineHost* s_active = nullptr;
}

// Everything needed from the project is copied and its paths resolved here, so the project is not
// consulted again.
EngineHost::EngineHost(const EngineProject& project, EngineView* view)
    : m_libraryPath(EngineProject::resolvedPath(project.appLibraryPath())), m_entrypoint(project.entrypoint()),
      m_arguments(project.arguments()), m_assetsPath(EngineProject::resolvedPath(project.assetsPath())), m_view(view)
{
}

EngineHost::~EngineHost()
{
    // Another engine may have become the active one since; its entry must stay.
    if (s_active == this) {
        s_active = nullptr;
    }
    // Releases run last registered first, so a plugin goes before those it could build on. The
    // registrars are members and still exist at this point.
    for (auto it = m_releases.rbegin(); it != m_releases.rend(); ++it) {
        if (*it) {
            (*it)();
        }
    }
    // The app library stays loaded: objects and static data of it may outlive the engine.
}

EngineHost* EngineHost::active() { return s_active; }

bool EngineHost::start()
{
    // A missing asset folder does not stop the start; only the "assets:" search prefix is then
    // left unset.
    if (!m_assetsPath.isEmpty() && QFileInfo(m_assetsPath).isDir()) {
        QDir::addSearchPath(QStringLiteral("assets"), m_assetsPath);
    }
    EarlyStart::waitForLibrary();
    m_library.setFileName(m_libraryPath);
    if (!m_library.load()) {
        m_error = QStringLiteral("cannot load the app library %1: %2").arg(m_libraryPath, m_library.errorString());
        qWarning("corvanta engine: %s", qPrintable(m_error));
        return false;
    }
    auto entry = reinterpret_cast<CvAppEntrypoint>(m_library.resolve(m_entrypoint.toUtf8().constData()));
    if (!entry) {
        m_error = QStringLiteral("the app library %1 has no entry point %2").arg(m_libraryPath, m_entrypoint);
        qWarning("corvanta engine: %s", qPrintable(m_error));
        return false;
    }
    // Reached only on success, so a failed start leaves the previously active engine in place.
    s_active = this;
    // The app runs from the event loop, so the plugins the host registers right after the
    // controller exists are in place when its entry point starts.
    QTimer::singleShot(0, m_view.data(), [this, entry] { runEntrypoint(entry); });
    return true;
}

void EngineHost::runEntrypoint(CvAppEntrypoint entry)
{
    // These arrays own the UTF-8 bytes that argv points into, and both last only until the entry
    // point returns. Two arguments give argc 2 and three pointers, the last one null.
    std::vector<QByteArray> texts;
    texts.reserve(m_arguments.size());
    for (const QString& argument : m_arguments) {
        texts.push_back(argument.toUtf8());
    }
    std::vector<const char*> argv;
    argv.reserve(texts.size() + 1);
    for (const QByteArray& text : texts) {
        argv.push_back(text.constData());
    }
    argv.push_back(nullptr);
    // Set again because another engine may have started since start() queued this call.
    s_active = this;
    m_entrypointRan = true;
    entry(static_cast<int>(texts.size()), argv.data());
}

EngineView* EngineHost::view() const { return m_view.data(); }

PluginRegistrar* EngineHost::registrar(const QString& pluginName)
{
    if (pluginName.isEmpty()) {
        return nullptr;
    }
    // A new name inserts an empty slot that is filled below; later calls get the same registrar,
    // which the host owns.
    auto& slot = m_registrars[pluginName];
    if (!slot) {
        slot = std::make_unique<PluginRegistrar>(this, pluginName);
    }
    return slot.get();
}

void EngineHost::addRegistration(const QString& pluginName, std::function<void()> release)
{
    // Each call adds an entry, so a name registered twice is listed twice. An empty release is
    // accepted and skipped at the end.
    m_registrationOrder.append(pluginName);
    m_releases.push_back(std::move(release));
}
