#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class ChoiceChip;

// A line of choice chips that wraps: exactly one is selected; a tap on another chip
// selects it and announces it.
class ChoiceChipRow : public QWidget {
    Q_OBJECT

public:
    explicit ChoiceChipRow(const QStringList& labels, int selected = 0, QWidget* parent = nullptr);
    Q_DISABLE_COPY(ChoiceChipRow)

    int selected() const { return m_selected; }
    // Selects without announcing.
    void setSelected(int index);
    ChoiceChip* chip(int index) const { return m_chips.value(index); }
    int count() const { return int(m_chips.size()); }

Q_SIGNALS:
    void chosen(int index);

private:
    QList<ChoiceChip*> m_chips;
    int m_selected = -1;
};
