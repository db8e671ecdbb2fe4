/*
 * Stacks a title, an empty content column and a row of buttons in a card. Callers fill the content
 * column and add buttons afterwards; the height follows from the layout, because the title wraps.
 */
#include "widgets/dialog_card.h"

#include "theme/corvanta_theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

DialogCard::DialogCard(const QString& title, QWidget* parent)
    : CardFrame(CardFrame::Style{CorvantaTheme::surface(), CorvantaTheme::hairline(), 1, 20, {}}, parent)
{
    setPadding(QMargins(24, 22, 20, 16));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("cvDialogTitle"));
    m_title->setFont(CorvantaTheme::font(18, 800, -0.3));
    // Characters such as < or & in a title are shown as typed, not read as markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    m_content = new QVBoxLayout;
    m_content->setSpacing(12);
    column->addLayout(m_content);
    m_actions = new QWidget(this);
    auto* row = new QHBoxLayout(m_actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The stretch stays first in the row and takes the spare width, so buttons added later stand
    // at the right in the order of their addAction() calls.
    row->addStretch(1);
    column->addWidget(m_actions);
}

void DialogCard::setTitle(const QString& title) { m_title->setText(title); }

QPushButton* DialogCard::addAction(const QString& text, ActionStyle style)
{
    auto* button = new QPushButton(text, m_actions);
    button->setCursor(Qt::PointingHandCursor);
    switch (style) {
    case ActionStyle::Text: CorvantaTheme::setRole(button, CorvantaTheme::Role::Text); break;
    case ActionStyle::Filled:
        CorvantaTheme::setRole(button, CorvantaTheme::Role::Filled);
        // A second filled button takes this place from the first; text and tonal buttons leave it
        // alone.
        m_confirm = button;
        break;
    case ActionStyle::Tonal:
        // The lighter filled look of a second choice.
        button->setObjectName(QStringLiteral("cvDialogTonal"));
        break;
    }
    m_actions->layout()->addWidget(button);
    return button;
}

int DialogCard::heightForWidth(int width) const
{
    // The total height also counts the widget's own contents margins, which the layout's plain
    // heightForWidth() leaves out.
    return layout() ? layout()->totalHeightForWidth(width) : sizeHint().height();
}
