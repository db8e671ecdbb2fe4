#include "widgets/choice_chip.h"

#include "theme/corvanta_theme.h"

ChoiceChip::ChoiceChip(const QString& text, bool selected, QWidget* parent) : QPushButton(text, parent)
{
    setObjectName(QStringLiteral("cvChoiceChip"));
    setCheckable(true);
    setChecked(selected);
    setCursor(Qt::PointingHandCursor);
    // The owner sets the selection; a click on the selected chip leaves it selected.
    connect(this, &QPushButton::clicked, this, [this] {
        const bool wasSelected = !isChecked();
        setChecked(wasSelected);
        if (!wasSelected) {
            Q_EMIT chosen();
        }
    });
}

void ChoiceChip::setSelected(bool selected) { setChecked(selected); }
