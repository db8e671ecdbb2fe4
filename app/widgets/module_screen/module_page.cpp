/*
 * Builds the common frame of a page: a scroll area whose inner widget carries the column that
 * callers fill, plus the start button. scrollColumn() wraps addScrollColumn() for a page that
 * scrolls as a whole and then sets its own margins.
 */
#include "widgets/module_screen/module_page.h"

#include "theme/corvanta_theme.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QScrollArea>

QVBoxLayout* ModulePage::scrollColumn(QWidget* screen)
{
    // Installs itself as the screen's layout, so the screen must not have one yet.
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* column = addScrollColumn(outer, screen);
    column->setContentsMargins(28, 24, 28, 28);
    column->setSpacing(16);
    return column;
}

QVBoxLayout* ModulePage::addScrollColumn(QBoxLayout* layout, QWidget* owner, int stretch)
{
    auto* scroll = new QScrollArea(owner);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll, stretch);
    // Made without a parent because setWidget() takes ownership of it.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("cvModulePage"));
    scroll->setWidget(page);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    return column;
}

QPushButton* ModulePage::startButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    CorvantaTheme::setRole(button, CorvantaTheme::Role::Filled);
    button->setMinimumHeight(44);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
