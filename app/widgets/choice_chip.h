#pragma once

#include <QPushButton>

// A selectable pill ("图库来源" kinds, genders, speeds). Checked marks the selected one;
// clicking an unchecked chip emits `chosen` (the owner decides what is selected).
class ChoiceChip : public QPushButton {
    Q_OBJECT

public:
    explicit ChoiceChip(const QString& text, bool selected = false, QWidget* parent = nullptr);
    Q_DISABLE_COPY(ChoiceChip)

    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }

Q_SIGNALS:
    void chosen();
};
