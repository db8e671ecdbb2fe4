/*
 * Puts one mouse-selectable label in a frameless scroll area and passes the text straight through
 * to it, so the card keeps no copy.
 */
#include "widgets/selectable_text_card.h"
#include "theme/corvanta_theme.h"
#include "widgets/paragraph_label.h"

#include <QLabel>

SelectableTextCard::SelectableTextCard(QWidget* parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    CorvantaTheme::setRole(this, CorvantaTheme::Role::Card);
    m_label = new ParagraphLabel;
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label->setContentsMargins(12, 12, 12, 12);
    // The scroll area takes ownership here, which is why the label is made without a parent.
    setWidget(m_label);
}

void SelectableTextCard::setText(const QString& text) { m_label->setText(text); }

QString SelectableTextCard::text() const { return m_label->text(); }
