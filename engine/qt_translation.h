#pragma once

#include "corvanta_engine.h"

#include <QString>

class QCoreApplication;

// Qt's own texts (a text field's context menu, the file dialog) in the UI's language, from
// Qt's Simplified Chinese translation of its base module. Without the file Qt stays English.
class CV_ENGINE_EXPORT QtTranslation {
public:
    QtTranslation() = delete;

    // Where the file is looked for: beside Qt's DLLs on Windows, where the runtime ships it;
    // Qt's translations folder elsewhere.
    static QString filePath();
    // Installs the translation into `app` before the first widget is made; false, with one
    // line logged, when the file is missing or unreadable.
    static bool install(QCoreApplication& app, const QString& path = filePath());
};
