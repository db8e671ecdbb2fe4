/*
 * Both showError() and clear() go through setError(), which changes text and visibility together;
 * an empty string still shows the line, only no value hides it.
 */
#include "widgets/error_line.h"

ErrorLine::ErrorLine(QWidget* parent, CorvantaTheme::TextRole role) : ParagraphLabel(QString(), parent, kLineHeight)
{
    setObjectName(QStringLiteral("cvError"));
    CorvantaTheme::setTextRole(this, role);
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
