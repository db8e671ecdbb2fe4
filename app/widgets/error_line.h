#pragma once

#include <QLabel>

#include <optional>

// The red line under a form that tells what went wrong: hidden while there is nothing to
// tell, wraps, and its text can be selected and copied.
class ErrorLine : public QLabel {
    Q_OBJECT

public:
    explicit ErrorLine(QWidget* parent = nullptr);
    Q_DISABLE_COPY(ErrorLine)

    void showError(const QString& text);
    void clear();
    // Shows the text, or hides the line for none.
    void setError(const std::optional<QString>& text);
};
