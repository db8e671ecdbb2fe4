#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

// A text field with its name as a small caption above it (the name is also the field's
// placeholder and accessible name).
class CaptionedField : public QWidget {
    Q_OBJECT

public:
    CaptionedField(const QString& caption, const QString& initial = {}, QWidget* parent = nullptr);
    Q_DISABLE_COPY(CaptionedField)

    QLineEdit* field() const { return m_field; }
    QLabel* caption() const { return m_caption; }
    QString text() const;

private:
    QLabel* m_caption = nullptr;
    QLineEdit* m_field = nullptr;
};
