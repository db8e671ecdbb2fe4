#pragma once

#include <QLayout>
#include <QList>

// Lays items left to right and wraps to the next line when the width runs out.
// Spacing may be negative, so that cards whose shadow margins overlap keep a visual gap.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent, int hSpacing, int vSpacing);
    ~FlowLayout() override;
    Q_DISABLE_COPY(FlowLayout)

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int doLayout(const QRect& rect, bool testOnly) const;

    QList<QLayoutItem*> m_items;
    int m_hSpacing;
    int m_vSpacing;
};
