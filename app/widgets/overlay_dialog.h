#pragma once

#include "widgets/focus_keeper.h"

#include <QAbstractButton>
#include <QDialog>
#include <QMargins>
#include <QPointer>
#include <QVariant>

#include <QCoroTask>

#include <optional>

// A modal dialog drawn inside the app's root view: a dark barrier over the whole view with
// one box in the middle. A click on the barrier or Escape closes it with no value; the
// box's own buttons close it with theirs. Being a child of the root view (not a window of
// its own) keeps it over the view wherever the engine embeds that view, and lets the root
// view close it when it changes between the login page and the workbench.
// While open, the topmost dialog of a window holds the keyboard: focus and keys never reach
// the page or a dialog under it; however it goes (closed, hidden or deleted), focus goes back
// to where it was before. What is left of a click or double click that began on it (a
// release, the second press) never reaches the page after it has gone.
class OverlayDialog : public QDialog {
    Q_OBJECT

public:
    // The dialog covers `host`, the app's root view (ScreenContext::host).
    explicit OverlayDialog(QWidget* host);
    ~OverlayDialog() override;
    Q_DISABLE_COPY(OverlayDialog)

    // The box shown in the middle (owned); at most `maxWidth` wide and `maxHeightFactor`
    // of the window high, with `inset` kept free on every side.
    void setBox(QWidget* box, int maxWidth, int inset, qreal maxHeightFactor);
    // The same with other room at the sides than at the top and bottom.
    void setBox(QWidget* box, int maxWidth, QMargins insets, qreal maxHeightFactor);
    // Keeps the box at most this share of the window wide, whatever the window's width.
    void setMaxWidthFactor(qreal factor);
    QWidget* box() const { return m_box; }
    // Places the box again (its content changed its size). A box that shows its controls
    // only now (after a load) gets the keyboard where it would have started, unless the
    // user has moved it meanwhile.
    void relayout();

    // A dialog that is not dismissible stays open on a click outside and on Escape.
    void setDismissible(bool dismissible) { m_dismissible = dismissible; }
    bool isDismissible() const { return m_dismissible; }

    // The action Enter runs from a one-line field of the box; by default the confirming
    // action of a DialogCard box. In a box that also holds a multi-line field, Enter in a
    // one-line field moves on to the multi-line one instead.
    void setConfirmAction(QAbstractButton* action) { m_confirm = action; }

    // Closes with a value (a button of the box).
    void closeWith(const QVariant& value);
    // Closes with no value (barrier, Escape, a close button).
    void dismiss();
    const QVariant& value() const { return m_value; }

    // Marks a button of the box that only closes the dialog: the keyboard starts on it only
    // when the box has no other control.
    static void markCloseButton(QWidget* button);

    // The dialog a widget of its box belongs to.
    static OverlayDialog* of(const QWidget* inside);
    // Opens the dialog and completes with its value when it closes; the dialog deletes
    // itself afterwards.
    static QCoro::Task<QVariant> run(OverlayDialog* dialog);

public Q_SLOTS:
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Tab and Backtab go round the box's controls only: the page behind is out of reach.
    bool focusNextPrevChild(bool next) override;

private:
    void placeBox();
    // A point of the dialog outside the visible box.
    bool onBarrier(const QPoint& at) const;
    // The box's controls that Tab stops at, in focus-chain order.
    QList<QWidget*> tabStops() const;
    // Where the keyboard starts in the box: its first one-line field, else its default
    // button (the confirming action, else its first filled button), else its first control
    // that is not a close button; none when it has no control.
    QWidget* firstFocus() const;
    // Gives the keyboard to the box: its first focus, else the dialog itself.
    void focusInside();
    // Leaves the open dialogs (hidden or deleted while shown): holds back the rest of a click
    // on it and gives the keyboard back.
    void leaveOpen();
    // After closing: back to the control focused before, else into the dialog now on top.
    void giveFocusBack();
    // The multi-line field Enter in the one-line field `from` moves on to, else none.
    QWidget* fieldAfter(QWidget* from) const;
    // Notes whether a press (or double-click press) of this window landed on the dialog.
    void notePress(QObject* watched, QEvent* event);
    // The open dialog on top in `window`, none when no dialog is open there.
    static OverlayDialog* topmostIn(const QWidget* window);
    // Keeps focus and keys of the dialog's window inside the box (the dialog is on top).
    bool holdsKeyboard(QObject* watched, QEvent* event);

    QPointer<QWidget> m_host;
    QWidget* m_box = nullptr;
    int m_maxWidth = 520;
    QMargins m_insets = QMargins(28, 28, 28, 28);
    qreal m_maxWidthFactor = 0;  // 0: no share of the window
    qreal m_maxHeightFactor = 0.9;
    QVariant m_value;
    bool m_dismissible = true;
    QPointer<QWidget> m_focusBefore;
    // Where the dialog put the keyboard itself, while the user has not moved it since.
    QPointer<QWidget> m_placedFocus;
    std::optional<FocusKeeper::CardPlace> m_cardPlaceBefore;
    QPointer<QAbstractButton> m_confirm;
    bool m_pressedOn = false;  // the latest press of the window landed on the dialog
};
