#pragma once

#include "widgets/file_open_dialog.h"

#include <QList>
#include <QString>

#include <optional>

namespace testing {

// Stands in for the native file-open dialog: answers each request with the next queued
// answer (none = the user cancelled) and records what was asked. Install it with
// `container.overrideWithValue(fileOpenDialogProvider, dialog)` before the first read.
// (Header only: tests that use it link the widgets library.)
class ScriptedFileOpenDialog : public FileOpenDialog {
public:
    QCoro::Task<std::optional<QString>> pickFile(QWidget*, FileOpenRequest request) override
    {
        requests.append(request);
        if (answers.isEmpty()) {
            co_return std::nullopt;
        }
        co_return answers.takeFirst();
    }

    QList<std::optional<QString>> answers;
    QList<FileOpenRequest> requests;
};

}  // namespace testing
