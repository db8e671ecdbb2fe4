#pragma once

#include <QObject>

class QWidget;

// Shows where the keyboard is, on every control alike. A focused text field gets its border
// 1.4 px wide: style sheets only know whole pixels, so the sheet draws the field with its
// 1 px border and this paints the wider stroke over it once the field has painted itself.
// Any other control that the keyboard moved to (Tab: a click marks nothing) gets a ring,
// painted over the control and over whatever lies inside it: white inside a filled button,
// whose fill is the ring colour of the others. A control whose look is a box inside its
// rectangle says where with the properties "cvRingInset" (QMargins) and "cvRingRadius".
// Installed on the application by the theme.
class FocusBorderPainter : public QObject {
    Q_OBJECT

public:
    static constexpr qreal kWidth = 1.4;
    static constexpr qreal kRadius = 12;

    using QObject::QObject;
    Q_DISABLE_COPY(FocusBorderPainter)

    static bool isTextField(const QWidget* widget);
    // Whether `widget` is a control that shows its keyboard focus with a ring now.
    static bool showsRing(const QWidget* widget);
    // Gives a control's ring the box of its look.
    static void setRingShape(QWidget* widget, const QMargins& inset, qreal radius);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void paintFieldBorder(QWidget* field);
    // Paints the ring of `control` on `target`, the control or a widget inside it.
    static void paintRing(QWidget* control, QWidget* target);

    bool m_painting = false;
};
