/*
 * Stacks a caption over a plain text edit whose height is held between two line counts, worked out
 * once from the font at construction.
 */
#include "widgets/captioned_text_box.h"

#include "theme/corvanta_theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>

CaptionedTextBox::CaptionedTextBox(const QString& caption, int minLines, int maxLines, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* label = new QLabel(caption, this);
    label->setFont(CorvantaTheme::font(12, QFont::DemiBold));
    CorvantaTheme::setTextRole(label, CorvantaTheme::TextRole::Muted);
    column->addWidget(label);
    m_box = new QPlainTextEdit(this);
    m_box->setPlaceholderText(caption);
    m_box->setAccessibleName(caption);
    // Tab moves on to the next widget instead of typing a tab character.
    m_box->setTabChangesFocus(true);
    label->setBuddy(m_box);
    // Lines of text plus the style sheet's padding and border.
    const int line = m_box->fontMetrics().lineSpacing();
    const int frame = 2 * 14;
    m_box->setMinimumHeight(minLines * line + frame);
    m_box->setMaximumHeight(maxLines * line + frame);
    column->addWidget(m_box);
}

QString CaptionedTextBox::text() const { return m_box->toPlainText(); }
