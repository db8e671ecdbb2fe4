/*
 * Shows a path in the system's file manager, falling back from the file itself to its folder.
 * Windows starts Explorer; elsewhere a D-Bus call is tried first and a folder-opening program runs
 * only if that call fails. A blank path, or one whose folder is missing too, ends quietly without
 * opening anything.
 */
#include "services/path_revealer.h"

#include "utils/child_process.h"

#ifndef Q_OS_WIN
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#endif
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <QCoroSignal>

#include <chrono>
#include <memory>

namespace {

// While empty, openFolder uses the platform's default program. Selecting a file in Explorer does
// not consult it.
std::optional<QString> g_folderOpener;

#ifndef Q_OS_WIN
// Asks the FileManager1 service; false when no file manager took the call.
QCoro::Task<bool> askFileManager(const QString& method, const QString& target)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        co_return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"), method);
    call << QStringList{QUrl::fromLocalFile(target).toString(QUrl::FullyEncoded)} << QString();
    // No reply within 10,000 ms counts as an error, which sends the caller to its fallback.
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, 10000));
    // The signal is awaited only while the reply is outstanding, so a call that has already
    // finished needs no wait.
    if (!watcher->isFinished()) {
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    }
    co_return !watcher->isError();
}
#endif

// `folder` is a reference used across suspensions, so the caller must keep it alive until this
// task ends; awaiting it directly does that.
QCoro::Task<> openFolder(const QString& folder)
{
#ifdef Q_OS_WIN
    const QString program = g_folderOpener.value_or(QString::fromLatin1("explorer.exe"));
    const QStringList arguments{QDir::toNativeSeparators(folder)};
    co_await ChildProcess::run(program, arguments);  // its exit status does not matter
#else
    const QString method = QString::fromLatin1("ShowFolders");
    if (co_await askFileManager(method, folder)) {
        co_return;
    }
    const QString program = g_folderOpener.value_or(QString::fromLatin1("xdg-open"));
    const QStringList arguments{folder};
    co_await ChildProcess::run(program, arguments);  // its exit status does not matter
#endif
}

}  // namespace

QCoro::Task<> PathRevealer::reveal(QString path)
{
    path = path.trimmed();
    if (path.isEmpty()) {
        co_return;
    }
    const QFileInfo info(path);
    if (info.isFile()) {
        const QString absolute = info.absoluteFilePath();
#ifdef Q_OS_WIN
        const QString native = QDir::toNativeSeparators(absolute);
        const QString program = QString::fromLatin1("explorer.exe");
        // The switch and the path form one argument, as in "/select,C:\media\a.mp4".
        const QStringList arguments{QString::fromLatin1("/select,") + native};
        co_await ChildProcess::run(program, arguments);
#else
        const QString method = QString::fromLatin1("ShowItems");
        if (co_await askFileManager(method, absolute)) {
            co_return;
        }
        // Selection failed, so the parent folder is shown; openFolder asks the file manager once
        // more, with ShowFolders, before starting a program.
        co_await openFolder(info.absolutePath());
#endif
        co_return;
    }
    // A folder opens itself, while a missing "/media/gone.mp4" opens "/media" if that still
    // exists.
    const QString target = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (!QFileInfo(target).isDir()) {
        co_return;
    }
    co_await openFolder(target);
}

// Applies to later openings; passing no value restores the default.
void PathRevealer::overrideFolderOpenerForTesting(std::optional<QString> program)
{
    g_folderOpener = std::move(program);
}
