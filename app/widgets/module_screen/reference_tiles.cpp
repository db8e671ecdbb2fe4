/*
 * Keeps a row of tiles in step with a list of paths by rebuilding the row whenever the list or the
 * enabled state differs from what was last shown. The add tile is the one widget that survives a
 * rebuild: it is taken out of the layout and put back last. The other tiles come from the factory,
 * with their index fixed when they are made.
 */
#include "widgets/module_screen/reference_tiles.h"

#include "widgets/flow_layout.h"
#include "widgets/module_screen/add_tile.h"
#include "widgets/module_screen/thumb_tile.h"

ReferenceTiles::ReferenceTiles(TileFactory makeTile, AddTile* addTile, QWidget* parent)
    : QWidget(parent), m_makeTile(std::move(makeTile)), m_addTile(addTile)
{
    auto* flow = new FlowLayout(this, 10, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    m_addTile->setParent(this);
    flow->addWidget(m_addTile);
}

ReferenceTiles::TileFactory ReferenceTiles::thumbTiles(std::function<void(const QString&)> onPreview,
                                                       std::function<void(int)> onRemove)
{
    // The factory runs once for each tile, so the callbacks are copied into the tiles and not
    // moved on. Removing the first of three files shifts the other indexes, which stay right
    // because set() then makes all tiles again.
    return [onPreview = std::move(onPreview), onRemove = std::move(onRemove)](const QString& path, int index,
                                                                              bool enabled, QWidget* parent) {
        return new ThumbTile(
            path, index, enabled, [onPreview, path] { onPreview(path); }, [onRemove, index] { onRemove(index); },
            parent);
    };
}

void ReferenceTiles::set(const QStringList& paths, bool enabled)
{
    // m_built lets the first call through even when its arguments equal the members' initial
    // values.
    if (m_built && m_shownPaths == paths && m_shownEnabled == enabled) {
        return;
    }
    m_built = true;
    m_shownPaths = paths;
    m_shownEnabled = enabled;
    auto* flow = static_cast<FlowLayout*>(layout());
    while (flow->count() > 0) {
        QLayoutItem* item = flow->takeAt(0);
        // The add tile loses only its layout item here; it stays a child of this widget.
        if (item->widget() && item->widget() != m_addTile) {
            item->widget()->hide();
            item->widget()->deleteLater();  // its remove button may be the caller
        }
        delete item;
    }
    for (int i = 0; i < paths.size(); ++i) {
        flow->addWidget(m_makeTile(paths[i], i, enabled, this));
    }
    flow->addWidget(m_addTile);
}
