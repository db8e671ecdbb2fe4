#pragma once

#include <QObject>

class QWidget;

// Draws the focused text field's border 1.4 px wide: style sheets only know whole pixels,
// so the sheet draws the field with its 1 px border and this paints the wider stroke over
// it once the field has painted itself. Also rings a push button that has the keyboard
// focus (reached by the keyboard: a click marks nothing), in every role alike: white inside
// a filled button, whose fill is the ring colour of the others. Installed on the
// application by the theme.
class FocusBorderPainter : public QObject {
    Q_OBJECT

public:
    static constexpr qreal kWidth = 1.4;
    static constexpr qreal kRadius = 12;

    using QObject::QObject;
    Q_DISABLE_COPY(FocusBorderPainter)

    static bool isTextField(const QWidget* widget);
    // Whether `widget` is a push button that shows its keyboard focus now.
    static bool showsButtonRing(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void paintFieldBorder(QWidget* field);
    static void paintButtonRing(QWidget* button);

    bool m_painting = false;
};
