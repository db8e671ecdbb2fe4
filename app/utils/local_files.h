#pragma once

#include "core/background.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <exception>
#include <functional>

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
    // Copies a file block by block to a new target, asking `stopped` before each block; once
    // it says so, the target goes and the result is false. Throws FileSystemFailure, leaving
    // no target.
    static bool copyUnlessStopped(const QString& from, const QString& to, const std::function<bool()>& stopped);
    // Deletes those of the files that exist, ignoring any that cannot be deleted.
    static void removeQuietly(const QStringList& paths);
    // Deletes a file, or a folder with everything in it; true when nothing is left at the path.
    // A file held open elsewhere is tried again for a while (HeldFileRetry).
    static bool removeAll(const QString& path);

    // Awaits `work`; when it fails, the files `made` for it are deleted (on the thread pool)
    // before the failure goes on, so a change that failed leaves no file that nothing names.
    template <typename T> static QCoro::Task<T> removedOnFailure(QStringList made, QCoro::Task<T> work)
    {
        std::exception_ptr failure;
        try {
            co_return co_await std::move(work);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!made.isEmpty()) {
            const auto remove = [made] { removeQuietly(made); };
            co_await runInBackground(remove);
        }
        std::rethrow_exception(failure);
    }
};
