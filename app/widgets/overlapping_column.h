#pragma once

#include <QLayout>
#include <QList>

// A top-aligned column whose items stand `gap` apart, where the gap may be negative: cards
// that paint their shadow inside their own margins overlap there, so their boxes stand the
// gap the design asks for. Hidden items take no room.
class OverlappingColumn : public QLayout {
    Q_OBJECT

public:
    OverlappingColumn(QWidget* parent, int gap);
    ~OverlappingColumn() override;
    Q_DISABLE_COPY(OverlappingColumn)

    void insertWidget(int index, QWidget* widget);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Lays the items out in `rect` (only measures unless `apply`); the height they take.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_gap;
};
