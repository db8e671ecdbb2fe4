#pragma once

#include <QString>

class QPushButton;
class QVBoxLayout;
class QWidget;

// The frame that module screens lay their parts into.
class ModulePage {
public:
    // A borderless scroll area filling `screen`, holding the page ("cvModulePage") whose
    // column (28/24/28/28 margins, 16 apart) is returned; the page is its parent widget.
    static QVBoxLayout* scrollColumn(QWidget* screen);
    // The filled, 44 px high start button of a run.
    static QPushButton* startButton(const QString& text, QWidget* parent);
};
