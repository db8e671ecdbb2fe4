#include "media_backend.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QLibrary>
#include <QtConcurrent>

#include <dlfcn.h>

namespace {

// The folder of the plugin library this code is linked into.
QString pluginFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&pluginFolder), &info) == 0 || !info.dli_fname) {
        return QString();
    }
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

}  // namespace

MediaBackend::MediaBackend(QString libraryName, QByteArray factory)
    : m_libraryName(std::move(libraryName)), m_factory(std::move(factory))
{
}

MediaBackend::Loaded MediaBackend::load(const QString& path, const QByteArray& factory)
{
    // Never unloaded: players made by it live until the engine ends.
    QLibrary library(path);
    Loaded loaded;
    if (!library.load()) {
        loaded.error = library.errorString();
        return loaded;
    }
    loaded.factory = library.resolve(factory.constData());
    if (!loaded.factory) {
        loaded.error = library.errorString();
    }
    return loaded;
}

QCoro::Task<QFunctionPointer> MediaBackend::factory()
{
    if (!m_loading) {
        const QString folder = pluginFolder();
        const QString path = folder.isEmpty() ? m_libraryName : folder + QLatin1Char('/') + m_libraryName;
        m_loading = QtConcurrent::run(&MediaBackend::load, path, m_factory);
    }
    // Nothing of this object is read after the await: its callers keep it alive.
    QFuture<Loaded> loading = *m_loading;
    const Loaded loaded = co_await loading;
    co_return loaded.factory;
}

QFunctionPointer MediaBackend::loadedFactory() const
{
    return m_loading && m_loading->isFinished() ? m_loading->result().factory : nullptr;
}

QString MediaBackend::errorString() const
{
    return m_loading && m_loading->isFinished() ? m_loading->result().error : QString();
}
