/*
 * Holds the start-up settings and turns relative paths into absolute ones. resolvedPath() takes
 * the program's folder from Qt when an application object exists, and otherwise from
 * programPath(), which asks the system.
 */
#include "engine_project.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>

#include <string>
#endif

EngineProject::EngineProject(QString assetsPath, QString icuDataPath, QString appLibraryPath)
    : m_assetsPath(std::move(assetsPath)), m_icuDataPath(std::move(icuDataPath)),
      m_appLibraryPath(std::move(appLibraryPath)), m_entrypoint(QStringLiteral(CV_ENGINE_DEFAULT_ENTRYPOINT))
{
}

void EngineProject::setEntrypoint(const QString& entrypoint)
{
    m_entrypoint = entrypoint.isEmpty() ? QStringLiteral(CV_ENGINE_DEFAULT_ENTRYPOINT) : entrypoint;
}

QString EngineProject::resolvedPath(const QString& path)
{
    // An empty path stays empty, as joining it would yield the program's folder and hide that
    // nothing was set.
    if (path.isEmpty() || QFileInfo(path).isAbsolute()) {
        return path;
    }
    // The project may be described before the application object exists; the program's
    // own link gives its folder either way.
    const QString programDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QFileInfo(programPath()).absolutePath();
    // With the program in /opt/app, "lib/../data" becomes /opt/app/data; the target need not
    // exist.
    return QDir::cleanPath(QDir(programDir).absoluteFilePath(path));
}

QString EngineProject::programPath()
{
#ifdef Q_OS_WIN
    std::wstring path(32768, L'\0');
    // The returned length excludes the terminator and cuts the buffer to the real path; 0 on
    // failure gives an empty string.
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    return QDir::fromNativeSeparators(QString::fromWCharArray(path.data(), static_cast<qsizetype>(length)));
#else
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
#endif
}
