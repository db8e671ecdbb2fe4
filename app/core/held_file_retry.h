#pragma once

#include <QString>

#include <functional>

// On Windows a file that another program holds open without sharing it the way an operation
// needs cannot be read, or cannot be replaced, moved or deleted, until that program lets go:
// Qt's file engine opens files without delete sharing, and so do antivirus scanners, indexers
// and sync clients; some programs share nothing at all. The file operations of the stores and of
// the local media work go through here, so one that meets a held file is tried again for a
// bounded time. Elsewhere files are not held that way, and each operation is tried once.
class HeldFileRetry {
public:
    HeldFileRetry() = delete;

    // What an operation does with a file.
    enum class Use {
        read,    // opens it for reading
        change,  // replaces, moves or deletes it (a folder: deletes it with what is in it)
    };

#ifdef Q_OS_WIN
    static constexpr int kRetryMs = 1000;
#else
    static constexpr int kRetryMs = 0;
#endif
    static constexpr int kPauseMs = 25;

    // Runs `attempt` until it returns true. After a failed attempt, `held` tells whether the
    // failure may be a file held elsewhere; while it does, the attempt is made again every
    // kPauseMs for up to kRetryMs, and once more right after the file was let go. Any other
    // failure ends at once. Returns what the last attempt returned. Blocks between attempts:
    // call it off the UI thread.
    static bool run(const std::function<bool()>& attempt, const std::function<bool()>& held);
    // The same, the failure counting as held while `path` is held in a way that refuses `use`.
    static bool run(const QString& path, Use use, const std::function<bool()>& attempt);

    // Whether the file at `path`, or a file in the folder at `path`, is open elsewhere in a way
    // that refuses `use` now. Always false outside Windows.
    static bool isHeld(const QString& path, Use use);
};
