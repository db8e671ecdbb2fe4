#pragma once

#include <QList>
#include <QTimer>
#include <QWidget>

#include <functional>

// A grid of equal tiles at most `maxTileWidth` wide with a fixed width-to-height ratio,
// filling the width (as many columns as fit). Tiles are made in small batches across
// event-loop turns, so thousands of entries never stall the UI thread; the grid takes its
// full height at once.
class TileGrid : public QWidget {
    Q_OBJECT

public:
    using TileFactory = std::function<QWidget*(int index, QWidget* parent)>;

    TileGrid(int maxTileWidth, int spacing, qreal aspect, QWidget* parent = nullptr);
    Q_DISABLE_COPY(TileGrid)

    // Replaces the tiles by `count` new ones made by `factory`, which must make a tile of
    // any size (the grid sizes it).
    void setTiles(int count, TileFactory factory);
    int count() const { return m_count; }
    // Tiles made so far, in order.
    const QList<QWidget*>& tiles() const { return m_tiles; }
    QSize tileSize() const { return m_tileSize; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    // Every tile has been made.
    void allTilesMade();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void makeBatch();
    void place(int index);
    int columnsFor(int width) const;
    QSize tileSizeFor(int width) const;

    int m_maxTileWidth;
    int m_spacing;
    qreal m_aspect;
    int m_count = 0;
    TileFactory m_factory;
    QList<QWidget*> m_tiles;
    QSize m_tileSize;
    QTimer m_batchTimer;
};
