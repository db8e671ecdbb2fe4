#pragma once

#include <QString>
#include <QStringList>

// Finds the ffmpeg executable that ships beside the program. The system PATH and the
// working folder are never searched: a stray ffmpeg of another version must not be used.
class FfmpegBin {
public:
    FfmpegBin() = delete;

    // Full path of the first candidate that exists as a file; StateError when none does.
    static QString resolve();
    // The path found by the first successful call, kept for the rest of the run
    // (not checked again); otherwise resolve(). A failed search is not cached.
    static QString path();
    // A fresh search (never the cache) found a file.
    static bool isBundled();

    // Every place searched from `programDir`, in search order.
    static QStringList candidates(const QString& programDir);
    // The executable's file name on this platform.
    static QString executableName();

    // Tests: search from `dir` instead of the program's folder (empty restores it);
    // also forgets the cached path.
    static void overrideProgramDirForTesting(const QString& dir);
};
