#pragma once

#include "features/img2video/seedance_rules.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class AddTile;
class QLabel;
class ReferenceTiles;

// One reference list of the reference-based video screen: a bold title, one chip per file
// with its tag ("@Image1"), the add tile and the grey count line ("2/9"). Image chips show
// the picture; video and audio chips show an icon, the tag and the file's name.
class ReferenceSection : public QWidget {
    Q_OBJECT

public:
    using Kind = SeedanceRules::ReferenceKind;

    ReferenceSection(Kind kind, const QString& title, std::function<void()> onAdd,
                     std::function<void(int index)> onRemove, QWidget* parent = nullptr);
    Q_DISABLE_COPY(ReferenceSection)

    void set(const QStringList& paths, bool busy);
    AddTile* addTile() const;
    QString countText() const;

private:
    QWidget* makeChip(const QString& path, int index, bool removable, QWidget* parent) const;

    Kind m_kind;
    std::function<void(int)> m_onRemove;
    ReferenceTiles* m_chips = nullptr;
    QLabel* m_count = nullptr;
};
