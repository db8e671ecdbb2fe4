#pragma once

#include <QFileDevice>
#include <QString>

namespace testing {

// Makes a folder refuse new files, renames and deletions inside it for the helper's lifetime,
// as a read-only library folder or a full disk does: its mode loses the write bits and, since
// a test run as root writes through modes, it is also made immutable where the file system
// allows that. The files and folders inside it stay writable.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(QString path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // True when a new file in the folder is really refused (a test that relies on it checks).
    bool refuses() const;

private:
    bool setImmutable(bool on) const;

    QString m_path;
    QFileDevice::Permissions m_mode;
    bool m_immutable = false;
};

}  // namespace testing
