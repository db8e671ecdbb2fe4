#pragma once

#include "support/held_file.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <functional>

namespace testing {

// Leaves `page` (through `leave`) while a reader waits inside the held file; false when no
// reader came or the page stayed.
inline bool leaveDuringHeldRead(HeldFile& held, const QPointer<QWidget>& page, const std::function<void()>& leave)
{
    if (!QTest::qWaitFor([&held] { return held.readerWaiting(); }, 5000)) {
        return false;
    }
    leave();
    return QTest::qWaitFor([&page] { return page.isNull(); }, 5000);
}

// The names of the files in the folder of `file`.
inline QStringList filesBeside(const QString& file)
{
    return QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files);
}

}  // namespace testing
