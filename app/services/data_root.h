#pragma once

#include <QString>

// The per-user folder that holds everything the app keeps on disk: "Documents/Corvanta"
// under USERPROFILE, else HOME, else the system temporary folder. Every accessor builds
// its path from the environment on each call and creates the folder before returning;
// a folder that cannot be created throws FileSystemFailure.
class DataRoot {
public:
    static QString root();
    static QString historyDir();
    static QString libraryDir();
    static QString imagesDir();
    static QString videosDir();
    static QString audioDir();
    static QString outputDir();

    // A folder of that name under the data root, created if missing.
    static QString folder(const QString& name);
    // `path` itself, created with its parents if missing (native separators).
    static QString ensure(const QString& path);

    // "<epoch ms>-<random hex below ffff>": the unique tail of media file names.
    static QString timeStamp();
};
