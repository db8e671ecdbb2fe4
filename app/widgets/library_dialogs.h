#pragma once

#include "models/template_library.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

struct ScreenContext;

// The small dialogs the pickers, the save dialog and the library screen share.
class LibraryDialogs {
public:
    // "选择音色性别": "取消", "男声", "女声". `withExplanation` adds the line about how the
    // voice library is sorted. None when cancelled or dismissed.
    static QCoro::Task<std::optional<VoiceGender>> askVoiceGender(const ScreenContext& context, bool withExplanation);
    // A dialog titled `title` with a focused field "名称" holding `initialName`, "取消" and
    // "确定". The trimmed text, `initialName` when it is left empty; none when cancelled.
    static QCoro::Task<std::optional<QString>> askName(const ScreenContext& context, QString title,
                                                       QString initialName);

    struct NewPrompt {
        QString name;     // as typed (not trimmed)
        QString content;  // as typed (not trimmed)
    };
    using SavePrompt = std::function<QCoro::Task<QString>(NewPrompt)>;
    // "新建 Prompt 并选用": "名称", "Prompt 内容", "取消" and "保存并选用". "保存并选用" runs
    // `save` while the dialog stays open and gives its text once it succeeds; a failed save
    // keeps the dialog open as it was, with the notice "保存失败：" and the failure's message.
    // None when cancelled or dismissed.
    static QCoro::Task<std::optional<QString>> askNewPrompt(const ScreenContext& context, SavePrompt save);
};
