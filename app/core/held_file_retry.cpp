#include "core/held_file_retry.h"

#include <QDeadlineTimer>
#include <QThread>

#ifdef Q_OS_WIN
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <windows.h>
#endif

namespace {

#ifdef Q_OS_WIN
// Opens the file with every sharing granted: only an open elsewhere that refuses the access
// makes this fail with a sharing violation.
bool refusedByAnOpenElsewhere(const QString& path, DWORD access)
{
    const QString native = QDir::toNativeSeparators(path);
    HANDLE handle = ::CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), access,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle);
        return false;
    }
    const DWORD error = ::GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}
#endif

}  // namespace

bool HeldFileRetry::run(const std::function<bool()>& attempt, const std::function<bool()>& held)
{
    const QDeadlineTimer retryUntil(kRetryMs);
    bool wasHeld = false;
    while (true) {
        if (attempt()) {
            return true;
        }
        if (retryUntil.hasExpired()) {
            return false;
        }
        const bool heldNow = held();
        // Not held now and not before: a failure of its own. Not held now but before: let go
        // between the attempt and the look, so one more attempt comes at once.
        if (!heldNow && !wasHeld) {
            return false;
        }
        if (heldNow) {
            QThread::msleep(kPauseMs);
        }
        wasHeld = heldNow;
    }
}

bool HeldFileRetry::run(const QString& path, Use use, const std::function<bool()>& attempt)
{
    return run(attempt, [&path, use] { return isHeld(path, use); });
}

bool HeldFileRetry::isHeld(const QString& path, Use use)
{
#ifdef Q_OS_WIN
    const DWORD access = use == Use::read ? GENERIC_READ : DELETE;
    if (!QFileInfo(path).isDir()) {
        return refusedByAnOpenElsewhere(path, access);
    }
    QDirIterator inside(path, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (inside.hasNext()) {
        if (refusedByAnOpenElsewhere(inside.next(), access)) {
            return true;
        }
    }
    return false;
#else
    Q_UNUSED(path);
    Q_UNUSED(use);
    return false;
#endif
}
