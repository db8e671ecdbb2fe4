#pragma once

#include <QList>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <functional>

// A grid of equal tiles at most `maxTileWidth` wide with a fixed width-to-height ratio,
// filling the width (as many columns as fit). The grid takes its full height at once, but
// a tile is made only when its row comes into view (in a scroll area), a few per
// event-loop turn, so a list of thousands never stalls the UI thread.
class TileGrid : public QWidget {
    Q_OBJECT

public:
    using TileFactory = std::function<QWidget*(int index, QWidget* parent)>;

    TileGrid(int maxTileWidth, int spacing, qreal aspect, QWidget* parent = nullptr);
    Q_DISABLE_COPY(TileGrid)

    // Replaces the tiles by `count` new ones made by `factory` when needed; a tile may be
    // made at any size (the grid sizes it).
    void setTiles(int count, TileFactory factory);
    int count() const { return int(m_tiles.size()); }
    // The tile at `index`, null while it has not been made.
    QWidget* tileAt(int index) const { return m_tiles.value(index); }
    // The tiles made so far, in order.
    QList<QWidget*> madeTiles() const;
    QSize tileSize() const { return m_tileSize; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void makeVisibleTiles();
    void place(int index);
    int columnsFor(int width) const;
    QSize tileSizeFor(int width) const;

    int m_maxTileWidth;
    int m_spacing;
    qreal m_aspect;
    TileFactory m_factory;
    QVector<QWidget*> m_tiles;
    QSize m_tileSize;
    QTimer m_fillTimer;
};
