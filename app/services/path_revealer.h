#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

// Shows a local file selected in the system file manager (or its folder when the file is
// gone). Windows runs "explorer.exe /select,<path>"; Linux asks the freedesktop
// FileManager1 service over D-Bus and opens the folder with xdg-open when no file manager
// answers. Fails only when no file manager can be started.
class PathRevealer {
public:
    static QCoro::Task<> reveal(QString path);

    // Tests only: the program that opens a folder when D-Bus has no file manager.
    static void overrideFolderOpenerForTesting(std::optional<QString> program);
};

inline QCoro::Task<> revealLocalPath(const QString& path) { return PathRevealer::reveal(path); }
