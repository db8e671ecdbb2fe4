#pragma once

#include <QString>

class QBoxLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The frame that module screens lay their parts into.
class ModulePage {
public:
    // A borderless scroll area filling `screen`, holding the page ("cvModulePage") whose
    // column (28/24/28/28 margins, 16 apart) is returned; the page is its parent widget.
    static QVBoxLayout* scrollColumn(QWidget* screen);
    // The same scroll area added to `layout` (with `stretch`) of `owner`, for pages whose
    // top stays in place; the column has no margins.
    static QVBoxLayout* addScrollColumn(QBoxLayout* layout, QWidget* owner, int stretch = 0);
    // The filled, 44 px high start button of a run.
    static QPushButton* startButton(const QString& text, QWidget* parent);
};
