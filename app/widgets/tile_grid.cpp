/*
 * Lays out a given number of equal tiles in rows and makes a tile's widget only when its row is in
 * or near the visible part. setTiles empties the slots and runs a first pass; show, move and
 * resize events arm a zero-interval single-shot timer, so a burst of them leads to one further
 * pass. A pass that uses up its time arms the timer again. Made tiles stay until the next
 * setTiles, and a null slot means not made yet.
 */
#include "widgets/tile_grid.h"

#include <QElapsedTimer>

#include <cmath>

namespace {
// Time one event-loop turn may spend making tiles.
constexpr int batchBudgetMs = 6;
}  // namespace

TileGrid::TileGrid(int maxTileWidth, int spacing, qreal aspect, QWidget* parent)
    : QWidget(parent), m_maxTileWidth(maxTileWidth), m_spacing(spacing), m_aspect(aspect)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_fillTimer.setSingleShot(true);
    m_fillTimer.setInterval(0);
    connect(&m_fillTimer, &QTimer::timeout, this, &TileGrid::makeVisibleTiles);
}

int TileGrid::columnsFor(int width) const
{
    // Rounding up keeps tiles within the maximum width. With maximum 200 and spacing 10, a width
    // of 640 gives 650 / 210, about 3.1, so 4 columns, each (640 - 30) / 4 = 152 wide.
    return std::max(1, int(std::ceil(double(width + m_spacing) / double(m_maxTileWidth + m_spacing))));
}

QSize TileGrid::tileSizeFor(int width) const
{
    const int columns = columnsFor(width);
    const int w = std::max(1, (width - (columns - 1) * m_spacing) / columns);
    return QSize(w, std::max(1, int(std::lround(w / m_aspect))));
}

int TileGrid::heightForWidth(int width) const
{
    if (m_tiles.isEmpty()) {
        return 0;
    }
    const int columns = columnsFor(width);
    // Division rounded up: 9 tiles in 4 columns give (9 + 3) / 4 = 3 rows.
    const int rows = (int(m_tiles.size()) + columns - 1) / columns;
    return rows * tileSizeFor(width).height() + (rows - 1) * m_spacing;
}

QSize TileGrid::sizeHint() const
{
    const int w = width() > 0 ? width() : 3 * m_maxTileWidth + 2 * m_spacing;
    return QSize(w, heightForWidth(w));
}

QList<QWidget*> TileGrid::madeTiles() const
{
    QList<QWidget*> made;
    for (QWidget* tile : m_tiles) {
        if (tile) {
            made.append(tile);
        }
    }
    return made;
}

void TileGrid::setTiles(int count, TileFactory factory)
{
    qDeleteAll(m_tiles);
    m_tiles = QVector<QWidget*>(count, nullptr);
    m_factory = std::move(factory);
    // Must be current before makeVisibleTiles, which divides by the row height and sizes new tiles
    // from it.
    m_tileSize = tileSizeFor(width());
    setMinimumHeight(heightForWidth(width()));
    updateGeometry();
    makeVisibleTiles();
}

void TileGrid::makeVisibleTiles()
{
    if (m_tiles.isEmpty() || !isVisible()) {
        return;
    }
    // What shows of the grid, one row more on either side so a slow scroll finds tiles ready.
    const QRect shown = visibleRegion().boundingRect();
    if (shown.isEmpty()) {
        return;
    }
    const int rowHeight = m_tileSize.height() + m_spacing;
    const int columns = columnsFor(width());
    // With rows of 110 and a visible span from 250 to 600, this gives rows 1 to 6; in 4 columns
    // those are tiles 4 to 27, cut to the last tile.
    const int firstRow = std::max(0, shown.top() / rowHeight - 1);
    const int lastRow = (shown.bottom() / rowHeight) + 1;
    const int first = firstRow * columns;
    const int last = std::min(int(m_tiles.size()) - 1, (lastRow + 1) * columns - 1);
    QElapsedTimer clock;
    clock.start();
    for (int i = first; i <= last; ++i) {
        if (m_tiles[i]) {
            continue;
        }
        // Tested between tiles, so a slow tile can overrun the budget; the next pass skips the
        // slots already filled.
        if (clock.elapsed() >= batchBudgetMs) {
            m_fillTimer.start();  // the rest on the next turn
            return;
        }
        m_tiles[i] = m_factory(i, this);
        // A child added to a parent already on screen stays hidden until shown, so placing it
        // first keeps it from appearing at the origin.
        place(i);
        m_tiles[i]->show();
    }
}

void TileGrid::place(int index)
{
    const int columns = columnsFor(width());
    const int row = index / columns;
    const int column = index % columns;
    QWidget* tile = m_tiles[index];
    tile->setFixedSize(m_tileSize);
    tile->move(column * (m_tileSize.width() + m_spacing), row * (m_tileSize.height() + m_spacing));
}

void TileGrid::resizeEvent(QResizeEvent*)
{
    m_tileSize = tileSizeFor(width());
    for (int i = 0; i < m_tiles.size(); ++i) {
        if (m_tiles[i]) {
            place(i);
        }
    }
    const int wanted = heightForWidth(width());
    if (minimumHeight() != wanted) {
        setMinimumHeight(wanted);
    }
    // A new size can bring unmade tiles into view.
    m_fillTimer.start();
}

void TileGrid::moveEvent(QMoveEvent*)
{
    // Scrolling moves the grid inside its viewport.
    m_fillTimer.start();
}

void TileGrid::showEvent(QShowEvent*) { m_fillTimer.start(); }
