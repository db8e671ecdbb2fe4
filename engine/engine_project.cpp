#include "engine_project.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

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
    if (path.isEmpty() || QFileInfo(path).isAbsolute()) {
        return path;
    }
    // The project may be described before the application object exists; the program's
    // own link gives its folder either way.
    QString programDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                      : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!QCoreApplication::instance()) {
        programDir = QFileInfo(programDir).absolutePath();
    }
    return QDir::cleanPath(QDir(programDir).absoluteFilePath(path));
}
