#include "widgets/tile_grid.h"

#include <QElapsedTimer>

#include <cmath>

namespace {
// Tiles made per event-loop turn at most, and the time one turn may take.
constexpr int batchSize = 48;
constexpr int batchBudgetMs = 12;
}  // namespace

TileGrid::TileGrid(int maxTileWidth, int spacing, qreal aspect, QWidget* parent)
    : QWidget(parent), m_maxTileWidth(maxTileWidth), m_spacing(spacing), m_aspect(aspect)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_batchTimer.setSingleShot(true);
    m_batchTimer.setInterval(0);
    connect(&m_batchTimer, &QTimer::timeout, this, &TileGrid::makeBatch);
}

int TileGrid::columnsFor(int width) const
{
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
    if (m_count == 0) {
        return 0;
    }
    const int rows = (m_count + columnsFor(width) - 1) / columnsFor(width);
    return rows * tileSizeFor(width).height() + (rows - 1) * m_spacing;
}

QSize TileGrid::sizeHint() const
{
    const int w = width() > 0 ? width() : 3 * m_maxTileWidth + 2 * m_spacing;
    return QSize(w, heightForWidth(w));
}

void TileGrid::setTiles(int count, TileFactory factory)
{
    m_batchTimer.stop();
    qDeleteAll(m_tiles);
    m_tiles.clear();
    m_count = count;
    m_factory = std::move(factory);
    m_tileSize = tileSizeFor(width());
    setMinimumHeight(heightForWidth(width()));
    updateGeometry();
    makeBatch();
}

void TileGrid::makeBatch()
{
    QElapsedTimer clock;
    clock.start();
    int made = 0;
    while (m_tiles.size() < m_count && made < batchSize && clock.elapsed() < batchBudgetMs) {
        QWidget* tile = m_factory(int(m_tiles.size()), this);
        m_tiles.append(tile);
        place(int(m_tiles.size()) - 1);
        tile->show();
        ++made;
    }
    if (m_tiles.size() < m_count) {
        m_batchTimer.start();
    } else {
        Q_EMIT allTilesMade();
    }
}

void TileGrid::place(int index)
{
    const int columns = columnsFor(width());
    const int row = index / columns;
    const int column = index % columns;
    QWidget* tile = m_tiles[index];
    tile->resize(m_tileSize);
    tile->setFixedSize(m_tileSize);
    tile->move(column * (m_tileSize.width() + m_spacing), row * (m_tileSize.height() + m_spacing));
}

void TileGrid::resizeEvent(QResizeEvent*)
{
    m_tileSize = tileSizeFor(width());
    for (int i = 0; i < m_tiles.size(); ++i) {
        place(i);
    }
    const int wanted = heightForWidth(width());
    if (minimumHeight() != wanted) {
        setMinimumHeight(wanted);
    }
}
