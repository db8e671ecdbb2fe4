#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;

// A text box of `minLines` to `maxLines` lines with its name as a small caption above it
// (the multi-line sibling of CaptionedField).
class CaptionedTextBox : public QWidget {
    Q_OBJECT

public:
    CaptionedTextBox(const QString& caption, int minLines, int maxLines, QWidget* parent = nullptr);
    Q_DISABLE_COPY(CaptionedTextBox)

    QPlainTextEdit* box() const { return m_box; }
    QString text() const;

private:
    QPlainTextEdit* m_box = nullptr;
};
