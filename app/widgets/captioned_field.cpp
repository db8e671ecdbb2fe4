/*
 * Stacks a caption label over a line edit and uses the one caption string for both, so the field
 * stays named for screen readers and while it is empty.
 */
#include "widgets/captioned_field.h"

#include "theme/corvanta_theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>

CaptionedField::CaptionedField(const QString& caption, const QString& initial, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_caption = new QLabel(caption, this);
    m_caption->setFont(CorvantaTheme::font(12, QFont::DemiBold));
    CorvantaTheme::setTextRole(m_caption, CorvantaTheme::TextRole::Muted);
    column->addWidget(m_caption);
    m_field = new QLineEdit(initial, this);
    m_field->setPlaceholderText(caption);
    m_field->setAccessibleName(caption);
    // With a buddy, an ampersand in the caption marks a shortcut key that focuses the field.
    m_caption->setBuddy(m_field);
    column->addWidget(m_field);
}

QString CaptionedField::text() const { return m_field->text(); }
