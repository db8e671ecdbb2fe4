/*
 * Loads a library that lies beside the one holding a given address and looks up functions in it by
 * name. The constructor only works out the file name; the first resolve() loads the library, and
 * later calls find it loaded. A failure leaves its text in m_error, which a later success does not
 * clear.
 */
#include "plugin_backend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <iterator>

PluginBackend::PluginBackend(const void* anchor, const QString& baseName)
{
    // With no folder known, the bare name leaves the search to the system's loader.
    const QString folder = folderOf(anchor);
    // QLibrary adds the platform's prefix and suffix (libname.so, name.dll).
    m_library.setFileName(folder.isEmpty() ? baseName : QDir(folder).filePath(baseName));
}

QFunctionPointer PluginBackend::resolve(const char* symbol)
{
    // A failed load is not remembered, so the next call tries again.
    if (!m_library.isLoaded() && !m_library.load()) {
        m_error = m_library.errorString();
        qWarning("corvanta plugin: cannot load %s: %s", qPrintable(m_library.fileName()), qPrintable(m_error));
        return nullptr;
    }
    QFunctionPointer function = m_library.resolve(symbol);
    if (!function) {
        m_error = m_library.errorString();
        qWarning("corvanta plugin: %s has no %s", qPrintable(m_library.fileName()), symbol);
    }
    return function;
}

QString PluginBackend::folderOf(const void* address)
{
#ifdef Q_OS_WIN
    HMODULE module = nullptr;
    // The module's reference count stays as it is, so the handle needs no FreeLibrary.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module)) {
        return QString();
    }
    wchar_t path[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(module, path, DWORD(std::size(path)));
    // A path too long for the buffer of 260 * 4 = 1040 characters comes back cut with length 1040,
    // so equality counts as failure too.
    if (length == 0 || length >= std::size(path)) {
        return QString();
    }
    return QFileInfo(QString::fromWCharArray(path, int(length))).absolutePath();
#else
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_fname) {
        return QString();
    }
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
#endif
}
