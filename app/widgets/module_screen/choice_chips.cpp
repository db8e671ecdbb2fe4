/*
 * Shows one checkable button for each choice and keeps one value as the selection. A click on
 * another chip moves the selection through setSelected() and then calls the callback. Setting the
 * value from code updates the chips without calling it.
 */
#include "widgets/module_screen/choice_chips.h"

#include "theme/corvanta_theme.h"

#include <QBoxLayout>
#include <QPushButton>

ChoiceChips::ChoiceChips(const QList<QPair<QString, QString>>& choices, std::function<void(const QString&)> onSelect,
                         QWidget* parent)
    : QWidget(parent), m_choices(choices), m_onSelect(std::move(onSelect))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (const auto& [value, text] : choices) {
        auto* chip = new QPushButton(text, this);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setObjectName(QStringLiteral("cvOptionChip"));
        connect(chip, &QPushButton::clicked, this, [this, chip, value = value] {
            // A checkable button has already toggled itself off when clicked arrives, so pressing
            // the selected chip must check it again. Nothing is reported, as nothing changed.
            if (value == m_selected) {
                chip->setChecked(true);
                return;
            }
            setSelected(value);
            if (m_onSelect) {
                m_onSelect(value);
            }
        });
        row->addWidget(chip);
        m_chips.append(chip);
    }
}

void ChoiceChips::setSelected(const QString& value)
{
    m_selected = value;
    for (int i = 0; i < m_chips.size(); ++i) {
        // m_chips and m_choices share their indexes. A value that is not among the choices leaves
        // all chips unchecked.
        m_chips[i]->setChecked(m_choices[i].first == value);
    }
}

bool ChoiceChips::contains(const QString& value) const
{
    for (const auto& choice : m_choices) {
        if (choice.first == value) {
            return true;
        }
    }
    return false;
}

// Searches by the shown text, not by the value; null when no chip has it.
QPushButton* ChoiceChips::chip(const QString& text) const
{
    for (int i = 0; i < m_chips.size(); ++i) {
        if (m_choices[i].second == text) {
            return m_chips[i];
        }
    }
    return nullptr;
}
