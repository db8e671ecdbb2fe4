#pragma once

#include "widgets/card_frame.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

// The box of the small form dialogs (name, gender, new prompt, save to the library): a
// bold title, the caller's content and a row of actions at the bottom right.
class DialogCard : public CardFrame {
    Q_OBJECT

public:
    enum class ActionStyle { Text, Tonal, Filled };

    explicit DialogCard(const QString& title, QWidget* parent = nullptr);
    Q_DISABLE_COPY(DialogCard)

    void setTitle(const QString& title);
    QLabel* titleLabel() const { return m_title; }
    // Where the content goes, between the title and the actions.
    QVBoxLayout* content() const { return m_content; }
    QPushButton* addAction(const QString& text, ActionStyle style);
    // The confirming action (the last filled one), which Enter in a one-line field runs.
    QPushButton* confirmAction() const { return m_confirm; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    QLabel* m_title = nullptr;
    QVBoxLayout* m_content = nullptr;
    QWidget* m_actions = nullptr;
    QPushButton* m_confirm = nullptr;
};
