/*
 * Sets up an icon-only tool button: one size serves both glyph and icon area, and the action text
 * appears only as tooltip and accessible name.
 */
#include "widgets/icon_button.h"

#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"

IconButton::IconButton(char32_t icon, const QString& action, const QColor& color, int size, QWidget* parent)
    : QToolButton(parent)
{
    CorvantaTheme::setRole(this, CorvantaTheme::Role::Icon);
    setIcon(MaterialIcons::icon(icon, color, size));
    setIconSize(QSize(size, size));
    setToolTip(action);
    setAccessibleName(action);
    setCursor(Qt::PointingHandCursor);
}
