/*
 * Builds one chip per label and keeps one selected index: a chip's `chosen` first moves the
 * selection, then goes out again with that chip's index.
 */
#include "widgets/choice_chip_row.h"

#include "widgets/choice_chip.h"
#include "widgets/flow_layout.h"

ChoiceChipRow::ChoiceChipRow(const QStringList& labels, int selected, QWidget* parent) : QWidget(parent)
{
    auto* flow = new FlowLayout(this, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < labels.size(); ++i) {
        auto* chip = new ChoiceChip(labels[i], false, this);
        m_chips.append(chip);
        flow->addWidget(chip);
        connect(chip, &ChoiceChip::chosen, this, [this, i] {
            setSelected(i);
            Q_EMIT chosen(i);
        });
    }
    setSelected(selected);
}

// An index without a chip, such as -1, is stored and leaves all chips unchecked.
void ChoiceChipRow::setSelected(int index)
{
    m_selected = index;
    for (int i = 0; i < m_chips.size(); ++i) {
        m_chips[i]->setSelected(i == index);
    }
}
