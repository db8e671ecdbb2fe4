#include "qt_translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace {
const QString kFileName = QStringLiteral("qtbase_zh_CN.qm");
}

QString QtTranslation::filePath()
{
#ifdef Q_OS_WIN
    // Qt's DLLs lie beside the program in the runtime folder.
    return QDir(QCoreApplication::applicationDirPath()).filePath(kFileName);
#else
    return QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(kFileName);
#endif
}

bool QtTranslation::install(QCoreApplication& app, const QString& path)
{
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
