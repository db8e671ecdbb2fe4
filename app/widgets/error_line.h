#pragma once

#include "theme/corvanta_theme.h"
#include "widgets/paragraph_label.h"

#include <optional>

// The red line under a form that tells what went wrong: hidden while there is nothing to
// tell, wraps with its lines 1.35 apart, and its text can be selected and copied.
class ErrorLine : public ParagraphLabel {
    Q_OBJECT

public:
    static constexpr qreal kLineHeight = 1.35;

    // `role`: the error colour of the module pages, or the login card's brighter red.
    explicit ErrorLine(QWidget* parent = nullptr, CorvantaTheme::TextRole role = CorvantaTheme::TextRole::Error);
    Q_DISABLE_COPY(ErrorLine)

    void showError(const QString& text);
    void clear();
    // Shows the text, or hides the line for none.
    void setError(const std::optional<QString>& text);
};
