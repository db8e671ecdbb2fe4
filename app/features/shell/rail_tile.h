#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

// One item of the navigation rail: an icon above a short label; selected tiles sit on the
// primary container colour. A change of selection fades over 180 ms.
class RailTile : public QAbstractButton {
    Q_OBJECT

public:
    RailTile(char32_t icon, const QString& label, QWidget* parent = nullptr);
    Q_DISABLE_COPY(RailTile)

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    char32_t m_icon;
    bool m_selected = false;
    bool m_hover = false;
    qreal m_blend = 0;  // 0 idle .. 1 selected
    QVariantAnimation m_animation;
};
