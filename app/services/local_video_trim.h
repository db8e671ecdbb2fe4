#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class ChildProcessGroup;

// Cuts one range of a local video into a new MP4 beside it and, once the result checks
// out, deletes the source. The caller swaps its reference to the returned path.
class LocalVideoTrim {
public:
    // Works with whole milliseconds of `start` and `end`.
    QCoro::Task<QString> trimToNewFile(QString sourcePath, std::chrono::microseconds start,
                                       std::chrono::microseconds end);

private:
    // True on exit code 0; otherwise hands the tail of the run's output to `errorTail`.
    QCoro::Task<bool> runFfmpeg(ChildProcessGroup& children, QString executable, QStringList arguments,
                                std::function<void(const QString&)> errorTail);
    QCoro::Task<std::optional<double>> probeDurationSec(ChildProcessGroup& children, QString executable,
                                                        QString filePath);
};
