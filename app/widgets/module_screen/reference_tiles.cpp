#include "widgets/module_screen/reference_tiles.h"

#include "widgets/flow_layout.h"
#include "widgets/module_screen/add_tile.h"
#include "widgets/module_screen/thumb_tile.h"

ReferenceTiles::ReferenceTiles(std::function<void(const QString&)> onPreview, std::function<void(int)> onRemove,
                               std::function<void()> onAdd, QWidget* parent)
    : QWidget(parent), m_onPreview(std::move(onPreview)), m_onRemove(std::move(onRemove))
{
    auto* flow = new FlowLayout(this, 10, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    m_addTile = new AddTile(QString(), std::move(onAdd), this);
    flow->addWidget(m_addTile);
}

void ReferenceTiles::set(const QStringList& paths, bool enabled)
{
    if (m_built && m_shownPaths == paths && m_shownEnabled == enabled) {
        return;
    }
    m_built = true;
    m_shownPaths = paths;
    m_shownEnabled = enabled;
    auto* flow = static_cast<FlowLayout*>(layout());
    while (flow->count() > 0) {
        QLayoutItem* item = flow->takeAt(0);
        if (item->widget() && item->widget() != m_addTile) {
            item->widget()->hide();
            item->widget()->deleteLater();  // its remove button may be the caller
        }
        delete item;
    }
    for (int i = 0; i < paths.size(); ++i) {
        const QString path = paths[i];
        flow->addWidget(new ThumbTile(
            path, i, enabled, [this, path] { m_onPreview(path); }, [this, i] { m_onRemove(i); }, this));
    }
    flow->addWidget(m_addTile);
}
