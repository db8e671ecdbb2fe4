#pragma once

#include <QDialog>
#include <QPointer>
#include <QVariant>

#include <QCoroTask>

// A modal dialog drawn inside the app's root view: a dark barrier over the whole view with
// one box in the middle. A click on the barrier or Escape closes it with no value; the
// box's own buttons close it with theirs. Being a child of the root view (not a window of
// its own) keeps it over the view wherever the engine embeds that view, and lets the root
// view close it when it changes between the login page and the workbench.
class OverlayDialog : public QDialog {
    Q_OBJECT

public:
    // The dialog covers `host`, the app's root view (ScreenContext::host).
    explicit OverlayDialog(QWidget* host);
    Q_DISABLE_COPY(OverlayDialog)

    // The box shown in the middle (owned); at most `maxWidth` wide and `maxHeightFactor`
    // of the window high, with `inset` kept free on every side.
    void setBox(QWidget* box, int maxWidth, int inset, qreal maxHeightFactor);
    QWidget* box() const { return m_box; }
    // Places the box again (its content changed its size).
    void relayout() { placeBox(); }

    // A dialog that is not dismissible stays open on a click outside and on Escape.
    void setDismissible(bool dismissible) { m_dismissible = dismissible; }

    // Closes with a value (a button of the box).
    void closeWith(const QVariant& value);
    // Closes with no value (barrier, Escape, a close button).
    void dismiss();
    const QVariant& value() const { return m_value; }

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
    void showEvent(QShowEvent* event) override;
    // Tab and Backtab go round the box's controls only: the page behind is out of reach.
    bool focusNextPrevChild(bool next) override;

private:
    void placeBox();

    QPointer<QWidget> m_host;
    QWidget* m_box = nullptr;
    int m_maxWidth = 520;
    int m_inset = 28;
    qreal m_maxHeightFactor = 0.9;
    QVariant m_value;
    bool m_dismissible = true;
};
