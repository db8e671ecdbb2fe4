#pragma once

#include <QHash>
#include <QMargins>
#include <QScrollArea>
#include <QTimer>

#include <functional>

// A scrolling grid of equal cells that makes the card of a cell only when the cell comes
// into view (and a screen's height around it), so a grid of thousands of entries opens as
// fast as one screenful. Cards are made a few per event-loop turn (the cells in view first),
// so neither opening nor scrolling holds the UI thread for long. Columns follow the width:
// as many cells of at most `maxCellWidth` as fit, `spacing` apart, each `cellWidth / aspect`
// high.
class LazyCardGrid : public QScrollArea {
    Q_OBJECT

public:
    using Factory = std::function<QWidget*(int index, QWidget* parent)>;

    explicit LazyCardGrid(QWidget* parent = nullptr);
    Q_DISABLE_COPY(LazyCardGrid)

    // Cells at most `maxCellWidth` wide, `aspect` wide per high, `spacing` apart. Cards that
    // paint a shadow around their box give its reach as `cardMargins`: the cells are then the
    // boxes, and each card takes its cell plus those margins (into its neighbours' spacing).
    void setCellShape(int maxCellWidth, qreal aspect, int spacing, QMargins cardMargins = QMargins());
    // Drops every card and shows `count` cells, made by `factory` when they come into view.
    void reset(int count, Factory factory);
    int count() const { return m_count; }
    // The card of a cell when it was made, else null.
    QWidget* cardAt(int index) const { return m_cards.value(index); }
    // The cards made so far, by cell.
    QList<QWidget*> cards() const;
    // The size of one card (its cell plus the card margins) at the current width; cards are
    // made for it and made anew when it changes.
    QSize cellSize() const;
    // Scrolls so that a cell is in view (and starts making its card).
    void ensureVisible(int index);
    // True while cards of the cells in and around the view are still to be made.
    bool isFilling() const;

Q_SIGNALS:
    // Every cell in and around the view has its card.
    void filled();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Shape {
        int columns = 1;
        int cellWidth = 0;
        int cellHeight = 0;
    };
    Shape shape() const;
    void relayout();
    void fillVisible();
    QList<int> missingCells() const;
    void makeCard(int index, const Shape& shape);
    // Puts a card on its cell, clear of the other cells' boxes.
    void place(QWidget* card, int index, const Shape& shape) const;
    QRect cardRect(int index, const Shape& shape) const;
    void dropCards();

    QWidget* m_canvas = nullptr;
    int m_maxCellWidth = 200;
    qreal m_aspect = 1.0;
    int m_spacing = 12;
    QMargins m_cardMargins;
    int m_count = 0;
    Factory m_factory;
    QHash<int, QWidget*> m_cards;
    QSize m_madeFor;
    QTimer* m_fillTimer = nullptr;
};
