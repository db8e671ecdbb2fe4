#pragma once

#include <QString>

// Small blocking file operations shared by the stores and the media cache. Call them from
// the thread pool (runInBackground) when the files can be large.
class LocalFiles {
public:
    // The extension of a path's file name, from its last point and with the point, letter
    // case kept; none ("") when the name has no point or only a leading one (".env").
    static QString extensionOf(const QString& path);
    // The file name without that extension.
    static QString stemOf(const QString& path);

    // Copies a file; with `replace` an existing target is replaced. Throws FileSystemFailure.
    static void copy(const QString& from, const QString& to, bool replace);
};
