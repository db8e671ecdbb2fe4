#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

struct ScreenContext;

// The modal player of a local video: play and pause, four speeds, a position slider and
// the file's path. With `trimAndReplace` also a range slider and "确认裁剪并覆盖原文件",
// which cuts the range into a new file beside the source (the source is removed).
class VideoPreviewDialog {
public:
    // Completes when the dialog closes: with the new file's path after a successful trim,
    // none when closed with its close button (always none with trimming off).
    static QCoro::Task<std::optional<QString>> show(const ScreenContext& context, QString path, QString title,
                                                    bool trimAndReplace = false);
};
