#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class AddTile;

// The reference images of a module screen in a wrapping row: one numbered tile per image
// (preview on tap, remove while enabled) and the add tile at the end. Tiles are made anew
// only when the paths or the enabled state change.
class ReferenceTiles : public QWidget {
    Q_OBJECT

public:
    ReferenceTiles(std::function<void(const QString& path)> onPreview, std::function<void(int index)> onRemove,
                   std::function<void()> onAdd, QWidget* parent = nullptr);
    Q_DISABLE_COPY(ReferenceTiles)

    void set(const QStringList& paths, bool enabled);
    AddTile* addTile() const { return m_addTile; }

private:
    std::function<void(const QString&)> m_onPreview;
    std::function<void(int)> m_onRemove;
    AddTile* m_addTile = nullptr;
    QStringList m_shownPaths;
    bool m_shownEnabled = true;
    bool m_built = false;
};
