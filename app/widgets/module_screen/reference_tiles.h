#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class AddTile;

// The references of a module screen in a wrapping row: one tile per file, made by the
// screen's factory (numbered image tiles unless told), and the add tile at the end. Tiles
// are made anew only when the paths or the enabled state change.
class ReferenceTiles : public QWidget {
    Q_OBJECT

public:
    using TileFactory = std::function<QWidget*(const QString& path, int index, bool enabled, QWidget* parent)>;

    // Takes over `addTile`.
    ReferenceTiles(TileFactory makeTile, AddTile* addTile, QWidget* parent = nullptr);
    Q_DISABLE_COPY(ReferenceTiles)

    // Numbered image tiles (ThumbTile): a tap previews, the badge's button removes.
    static TileFactory thumbTiles(std::function<void(const QString& path)> onPreview,
                                  std::function<void(int index)> onRemove);

    void set(const QStringList& paths, bool enabled);
    AddTile* addTile() const { return m_addTile; }

private:
    TileFactory m_makeTile;
    AddTile* m_addTile = nullptr;
    QStringList m_shownPaths;
    bool m_shownEnabled = true;
    bool m_built = false;
};
