/*
 * Stacks a muted caption over an editor and gives the editor the caption as its accessible name.
 * Each constructor creates just one of the two editors and leaves the other pointer null, which is
 * how the accessors tell the forms apart.
 */
#include "widgets/labeled_field.h"

#include "theme/corvanta_theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

LabeledField::LabeledField(const QString& caption, const QString& text, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(makeCaption(caption));
    m_line = new QLineEdit(text, this);
    m_line->setAccessibleName(caption);
    column->addWidget(m_line);
}

LabeledField::LabeledField(const QString& caption, int minLines, int maxLines, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(makeCaption(caption));
    m_box = new QPlainTextEdit(this);
    m_box->setAccessibleName(caption);
    // Tab moves on to the next field instead of typing a tab character.
    m_box->setTabChangesFocus(true);
    const int line = m_box->fontMetrics().lineSpacing();
    const int frame = 2 * 14;  // the style sheet's padding and border
    // With a line spacing of 20, limits of 3 and 6 lines give 3 * 20 + 28 = 88 and 6 * 20 + 28 =
    // 148 pixels, measured once with the font set here.
    m_box->setMinimumHeight(minLines * line + frame);
    m_box->setMaximumHeight(maxLines * line + frame);
    m_box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column->addWidget(m_box);
}

QLabel* LabeledField::makeCaption(const QString& caption)
{
    auto* label = new QLabel(caption, this);
    label->setProperty("cvText", QStringLiteral("muted"));
    label->setFont(CorvantaTheme::font(12, 600));
    return label;
}

QString LabeledField::text() const { return m_line ? m_line->text() : m_box->toPlainText(); }

QWidget* LabeledField::editor() const
{
    if (m_line) {
        return m_line;
    }
    return m_box;
}
