/*
 * Puts a caption over a plain text field with a button beside it. The field itself holds the text,
 * so text() and setText() go straight to it and no copy has to be kept in step. Its changes are
 * passed on as the widget's own textChanged(), while the library button is left for the screen to
 * connect through libraryButton().
 */
#include "widgets/module_screen/prompt_field.h"
#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>

PromptField::PromptField(const QString& label, int minLines, int maxLines, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* caption = new QLabel(label, this);
    CorvantaTheme::setTextRole(caption, CorvantaTheme::TextRole::Strong);
    column->addWidget(caption);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    m_edit = new QPlainTextEdit(this);
    m_edit->setAccessibleName(label);
    const int line = QFontMetrics(m_edit->font()).lineSpacing();
    // Room above and below the lines: with a frame width of 1 this is 14, so at a line spacing of
    // 20 a minimum of 3 lines gives a height of 74.
    const int frame = 2 * (m_edit->frameWidth() + 6);
    m_edit->setMinimumHeight(minLines * line + frame);
    m_edit->setMaximumHeight(maxLines * line + frame);
    // Tab moves on to the next widget instead of typing a tab into the prompt.
    m_edit->setTabChangesFocus(true);
    row->addWidget(m_edit, 1);
    m_library = new QToolButton(this);
    CorvantaTheme::setRole(m_library, CorvantaTheme::Role::Icon);
    m_library->setIcon(MaterialIcons::icon(mi::library_books, CorvantaTheme::primary(), 20));
    m_library->setIconSize(QSize(20, 20));
    m_library->setToolTip(QStringLiteral("从 Prompt 库选用"));
    m_library->setAccessibleName(QStringLiteral("从 Prompt 库选用"));
    m_library->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_library, 0, Qt::AlignTop);
    column->addLayout(row);
    connect(m_edit, &QPlainTextEdit::textChanged, this, &PromptField::textChanged);
}

QString PromptField::text() const { return m_edit->toPlainText(); }

void PromptField::setText(const QString& text)
{
    // setPlainText() would reset the cursor and the undo history and emit textChanged() again, so
    // writing back the text already there must do nothing.
    if (text != m_edit->toPlainText()) {
        m_edit->setPlainText(text);
    }
}
