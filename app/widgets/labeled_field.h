#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

// A caption over a one-line field, or over a text box of `minLines` to `maxLines` lines.
class LabeledField : public QWidget {
    Q_OBJECT

public:
    // One-line field holding `text`.
    LabeledField(const QString& caption, const QString& text, QWidget* parent = nullptr);
    // Multi-line text box.
    LabeledField(const QString& caption, int minLines, int maxLines, QWidget* parent = nullptr);
    Q_DISABLE_COPY(LabeledField)

    QString text() const;
    // The line edit (one-line form) or null.
    QLineEdit* lineEdit() const { return m_line; }
    // The text box (multi-line form) or null.
    QPlainTextEdit* textEdit() const { return m_box; }
    // The editor of either form.
    QWidget* editor() const;

private:
    QLabel* makeCaption(const QString& caption);

    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_box = nullptr;
};
