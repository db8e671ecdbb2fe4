#pragma once

#include "corvanta_engine.h"

#include <QString>
#include <QStringList>

// Where the engine finds its assets, ICU data and the app library, and what the app's entry
// point receives. Paths are kept as given; resolvedPath() anchors relative ones at the folder
// of the running program.
class CV_ENGINE_EXPORT EngineProject {
public:
    EngineProject(QString assetsPath, QString icuDataPath, QString appLibraryPath);

    static EngineProject* fromRef(CvEngineProjectRef ref) { return reinterpret_cast<EngineProject*>(ref); }
    CvEngineProjectRef ref() { return reinterpret_cast<CvEngineProjectRef>(this); }

    const QString& assetsPath() const { return m_assetsPath; }
    const QString& icuDataPath() const { return m_icuDataPath; }
    const QString& appLibraryPath() const { return m_appLibraryPath; }
    // Never empty: the default entry point when none was named.
    const QString& entrypoint() const { return m_entrypoint; }
    void setEntrypoint(const QString& entrypoint);
    const QStringList& arguments() const { return m_arguments; }
    void setArguments(QStringList arguments) { m_arguments = std::move(arguments); }

    // `path` made absolute against the program's folder (unchanged when already absolute).
    static QString resolvedPath(const QString& path);
    // Full path of the running program, asked of the system (it may run before Qt starts).
    static QString programPath();

private:
    QString m_assetsPath;
    QString m_icuDataPath;
    QString m_appLibraryPath;
    QString m_entrypoint;
    QStringList m_arguments;
};
