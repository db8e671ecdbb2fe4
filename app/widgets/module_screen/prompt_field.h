#pragma once

#include <QString>
#include <QWidget>

class QPlainTextEdit;
class QToolButton;

// The labelled prompt of a module screen: a text field of a few lines with the
// prompt-library button ("从 Prompt 库选用") at its end.
class PromptField : public QWidget {
    Q_OBJECT

public:
    PromptField(const QString& label, int minLines, int maxLines, QWidget* parent = nullptr);
    Q_DISABLE_COPY(PromptField)

    QString text() const;
    void setText(const QString& text);
    QPlainTextEdit* editor() const { return m_edit; }
    QToolButton* libraryButton() const { return m_library; }

Q_SIGNALS:
    void textChanged();

private:
    QPlainTextEdit* m_edit = nullptr;
    QToolButton* m_library = nullptr;
};
