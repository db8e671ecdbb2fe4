#include "widgets/choice_chip.h"

#include "theme/corvanta_theme.h"

ChoiceChip::ChoiceChip(const QString& text, bool selected, QWidget* parent) : QPushButton(text, parent)
{
    using T = CorvantaTheme;
    setCheckable(true);
    setChecked(selected);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 15px;"
                                 " padding: 5px 14px; font-weight: 600; }"
                                 "QPushButton:hover { background: %4; }"
                                 "QPushButton:checked { background: %5; color: %6; border-color: %7; }"
                                 "QPushButton:disabled { color: %8; }")
                      .arg(T::css(T::surface()), T::css(T::onSurface()), T::css(T::outline()),
                           T::css(T::withOpacity(T::primary(), 0.06)), T::css(T::primaryContainer()),
                           T::css(T::onPrimaryContainer()), T::css(T::primary()),
                           T::css(T::withOpacity(T::muted(), 0.6))));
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
