#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QBoxLayout;

// Where one page takes the place of another (the root view's top page, the shell's page).
// The page left is closed first, so the work it does when it closes (its last save) has
// started before the next page is made and reads anything; it is deleted later, since the
// press that led here may still be running in it.
class PageSwap {
public:
    // Closes and lets go of `current`, then puts the page `build` makes in `holder`.
    static QWidget* replace(QPointer<QWidget>& current, QBoxLayout* holder, const std::function<QWidget*()>& build);
};
