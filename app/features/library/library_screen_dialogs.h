#pragma once

#include "models/template_library.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

struct ScreenContext;

// The library screen's own dialogs: a name, a text entry's name and content, a text's
// preview and the target kind of a move.
class LibraryScreenDialogs {
public:
    // A focused field "名称" holding `initial`, "取消" and `confirm`; the text as typed, none
    // when cancelled or dismissed.
    static QCoro::Task<std::optional<QString>> askName(const ScreenContext& context, QString title, QString initial,
                                                       QString confirm);

    struct TextEntry {
        QString name;     // as typed
        QString content;  // as typed
    };
    using SaveText = std::function<QCoro::Task<>(TextEntry)>;
    // 480 wide: "名称" (focused) and "<item label>内容" of 5 to 12 lines, "取消" and "保存".
    // "保存" runs `save` with what was typed while the dialog stays open; it closes once the
    // save succeeds (true). A failed save keeps it open as it was, with the notice "保存失败："
    // and the failure's message. False when cancelled or dismissed.
    static QCoro::Task<bool> editText(const ScreenContext& context, QString title, QString itemLabel, TextEntry initial,
                                      SaveText save);

    // The text, selectable and scrolling, or "（空）"; "关闭" and "编辑". True for "编辑".
    static QCoro::Task<bool> previewText(const ScreenContext& context, QString title, QString text);

    // "移动分类": one row per move target of the entry's kind; none for "取消".
    static QCoro::Task<std::optional<TemplateKind>> chooseMoveTarget(const ScreenContext& context, TemplateItem item);
};
