#include "widgets/error_line.h"

#include "theme/corvanta_theme.h"

ErrorLine::ErrorLine(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("cvError"));
    CorvantaTheme::setTextRole(this, CorvantaTheme::TextRole::Error);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setVisible(false);
}

void ErrorLine::showError(const QString& text) { setError(text); }

void ErrorLine::clear() { setError(std::nullopt); }

void ErrorLine::setError(const std::optional<QString>& text)
{
    QLabel::setText(text.value_or(QString()));
    setVisible(text.has_value());
}
