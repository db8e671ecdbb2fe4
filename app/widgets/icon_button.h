#pragma once

#include <QColor>
#include <QToolButton>

// A flat round-cornered button that shows one Material icon; its tooltip and accessible
// name are the action it stands for.
class IconButton : public QToolButton {
    Q_OBJECT

public:
    IconButton(char32_t icon, const QString& action, const QColor& color, int size = 22, QWidget* parent = nullptr);
    Q_DISABLE_COPY(IconButton)
};
