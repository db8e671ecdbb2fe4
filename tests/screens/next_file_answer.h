#pragma once

#include "widgets/file_open_dialog.h"

#include <QList>

#include <optional>

namespace testing {

// The file dialog of the tests: answers with the path the test chose, none for "cancelled",
// and keeps what it was asked for.
class NextFileAnswer : public FileOpenDialog {
public:
    std::optional<QString> next;
    QList<FileOpenRequest> asked;

    QCoro::Task<std::optional<QString>> pickFile(QWidget*, FileOpenRequest request) override
    {
        asked.append(request);
        co_return next;
    }
};

}  // namespace testing
