#pragma once

#include "corvanta_engine.h"

#include <QString>
#include <QStringList>

class QCoreApplication;

// Qt's own texts in the UI's language, from Qt's Simplified Chinese translations: the base
// module's (a text field's context menu, the file dialog) and Multimedia's (a player's error
// text). Without a file that module's texts stay English.
class CV_ENGINE_EXPORT QtTranslation {
public:
    QtTranslation() = delete;

    // Where the files are looked for: beside Qt's DLLs on Windows, where the runtime ships
    // them; Qt's translations folder elsewhere. The base module's file comes first.
    static QStringList filePaths();
    static QString filePath() { return filePaths().constFirst(); }
    // Installs every file into `app` before the first widget is made; false, with one line
    // logged for each, when a file is missing or unreadable.
    static bool install(QCoreApplication& app);
    // Installs the one file at `path`.
    static bool install(QCoreApplication& app, const QString& path);
};
