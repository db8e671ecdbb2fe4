/*
 * Builds the paths of Qt's translation files and installs a translator for each one that loads,
 * logging the others.
 */
#include "qt_translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace {
const QStringList kFileNames{QStringLiteral("qtbase_zh_CN.qm"), QStringLiteral("qtmultimedia_zh_CN.qm")};
}

QStringList QtTranslation::filePaths()
{
#ifdef Q_OS_WIN
    // Qt's DLLs lie beside the program in the runtime folder.
    const QDir dir(QCoreApplication::applicationDirPath());
#else
    const QDir dir(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
#endif
    QStringList paths;
    for (const QString& name : kFileNames) {
        paths.append(dir.filePath(name));
    }
    return paths;
}

bool QtTranslation::install(QCoreApplication& app)
{
    bool all = true;
    for (const QString& path : filePaths()) {
        // The call stands before `&& all` so that a missing first file does not keep the second
        // from being installed.
        all = install(app, path) && all;
    }
    return all;
}

bool QtTranslation::install(QCoreApplication& app, const QString& path)
{
    // installTranslator() does not take ownership, so the application as parent keeps the
    // translator alive as long as its texts are needed; one that fails to load is deleted at once.
    auto* translator = new QTranslator(&app);
    if (!translator->load(path)) {
        delete translator;
        qWarning("corvanta engine: missing translation %s; Qt's own texts stay in English",
                 qPrintable(QDir::toNativeSeparators(path)));
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
