#pragma once

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

struct ScreenContext;

// "选用其它分镜首帧": one tile per other step with a first frame (the picture, "第 m 段" and
// the shot kind); a tap on a tile chooses that step, "取消" chooses none.
class UgcFrameChoiceDialog {
public:
    struct Choice {
        int stepIndex = 0;
        std::optional<QString> localPath;
        std::optional<QString> networkUrl;
        QString modelLabel;
    };
    // The chosen step's index, none when cancelled or dismissed.
    static QCoro::Task<std::optional<int>> choose(const ScreenContext& context, QList<Choice> choices);
};
