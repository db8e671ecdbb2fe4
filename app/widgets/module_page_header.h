#pragma once

#include <QString>
#include <QWidget>

#include "widgets/screen_context.h"

class QLabel;
class QToolButton;

// The title row of a module page: a way back to all modules, the title (with an optional
// view after it), the subtitle under it when not empty, and an optional action at the right.
class ModulePageHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kSubtitleLineHeight = 1.4;

    ModulePageHeader(const ScreenContext& context, const QString& title, const QString& subtitle = {},
                     QWidget* titleTrailing = nullptr, QWidget* action = nullptr, QWidget* parent = nullptr);
    Q_DISABLE_COPY(ModulePageHeader)

    QString title() const;
    QString subtitle() const;
    // For pages whose subtitle follows a choice.
    void setSubtitle(const QString& subtitle);
    QToolButton* backButton() const { return m_back; }

private:
    void goBack();

    ScreenContext m_context;
    QToolButton* m_back = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
};
