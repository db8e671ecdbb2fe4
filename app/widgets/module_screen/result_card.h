#pragma once

#include "models/gen_result.h"
#include "widgets/screen_context.h"

#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;

// One image result: a 100 x 130 tile (the local image, or an image icon), then the aspect
// ratio and resolution, the time, the prompt (two lines at most), the note and the actions
// "预览", "存入素材图", "系统打开" and "删除" (the middle two only when given, that is
// when the local file exists), and the local path line.
class ResultCard : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> preview;
        std::function<void()> remove;
        std::function<void()> saveToLibrary;  // empty: not offered
        std::function<void()> open;           // empty: not offered
    };

    ResultCard(const ScreenContext& context, const GenResult& result, const QString& timeText, bool enabled,
               Actions actions, QWidget* parent = nullptr);
    Q_DISABLE_COPY(ResultCard)

    const QString& resultId() const { return m_id; }
    QPushButton* button(const QString& text) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_id;
    bool m_enabled;
    Actions m_actions;
    QWidget* m_tile = nullptr;
};
