#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>
#include <functional>

// Whole-file writes that never leave a half-written file: the bytes go to a temporary file
// in the target's folder, are flushed to disk and then renamed over the target. Two
// overlapping writes of one file each use their own temporary file, so their content never
// interleaves; the last rename decides what the file holds. Each operation here that meets its
// file held open elsewhere is tried again (HeldFileRetry: Windows, about a second at most),
// blocking meanwhile: call them off the UI thread.
class AtomicFile {
public:
    // Throws FileSystemFailure when the file cannot be written.
    static void write(const QString& path, const QByteArray& bytes);
    // The same on the thread pool, awaited.
    static QCoro::Task<> writeAsync(QString path, QByteArray bytes);

    // Reads a whole file; throws FileSystemFailure when it cannot be opened or read.
    static QByteArray read(const QString& path);

    // Moves a file aside under a name beside it that no other file has: the path plus
    // `tag`, a time stamp and, if needed, a counter. Returns the new path; throws
    // FileSystemFailure when it cannot be moved.
    static QString moveAside(const QString& path, const QString& tag);

    // Deletes a file when there is one; throws FileSystemFailure when it cannot be deleted.
    static void remove(const QString& path);

    // Tests stand a slow or failing disk behind every read, write and move aside: the hook
    // runs first, on the calling thread, and may wait or throw FileSystemFailure. The
    // program never sets one. Set it before any file work starts and keep it for the run.
    enum class Access { read, write, moveAside };
    using AccessHook = std::function<void(Access, const QString& path)>;
    static void overrideAccessForTesting(AccessHook hook);
};
