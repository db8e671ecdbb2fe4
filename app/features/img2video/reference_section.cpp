/*
 * Shows the references of one kind as a row of removable chips with an add tile and a count
 * beneath. The section holds no list of its own: the owner passes paths to set(), which updates
 * the count and hands them to ReferenceTiles, and that calls back into makeChip() for the chips.
 * Adding and removing are only reported through the two callbacks, so the owner changes its data
 * and calls set() again.
 */
#include "features/img2video/reference_section.h"
#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "widgets/module_screen/add_tile.h"
#include "widgets/module_screen/reference_tiles.h"
#include "widgets/thumbnail_view.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QToolButton>

namespace {

constexpr char32_t kMovie = 0xe02c;
constexpr char32_t kAudiotrack = 0xe3a1;

// Audio leaves the switch and shares the final return, so there is a result on every path.
char32_t iconFor(SeedanceRules::ReferenceKind kind)
{
    switch (kind) {
    case SeedanceRules::ReferenceKind::image: return mi::image;
    case SeedanceRules::ReferenceKind::video: return kMovie;
    case SeedanceRules::ReferenceKind::audio: break;
    }
    return kAudiotrack;
}

QSize addTileSize(SeedanceRules::ReferenceKind kind)
{
    return kind == SeedanceRules::ReferenceKind::audio ? QSize(110, 72) : QSize(110, 110);
}

// The callback arrives by reference but is captured by copy, so the click handler stays valid
// after the caller's function object is gone.
QToolButton* removeButton(QWidget* parent, const std::function<void()>& onRemove)
{
    auto* button = new QToolButton(parent);
    button->setIcon(MaterialIcons::icon(mi::close, Qt::white, 14));
    button->setIconSize(QSize(14, 14));
    button->setAccessibleName(QStringLiteral("移除"));
    button->setObjectName(QStringLiteral("cvReferenceRemove"));
    button->setFixedSize(22, 22);
    button->setCursor(Qt::PointingHandCursor);
    QObject::connect(button, &QToolButton::clicked, parent, [onRemove] { onRemove(); });
    return button;
}

}  // namespace

ReferenceSection::ReferenceSection(Kind kind, const QString& title, std::function<void()> onAdd,
                                   std::function<void(int)> onRemove, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_onRemove(std::move(onRemove))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = new QLabel(title, this);
    CorvantaTheme::setTextRole(heading, CorvantaTheme::TextRole::Strong);
    column->addWidget(heading);
    m_chips = new ReferenceTiles(
        [this](const QString& path, int index, bool enabled, QWidget* parent) {
            return makeChip(path, index, enabled, parent);
        },
        new AddTile(QStringLiteral("添加"), std::move(onAdd), iconFor(kind), addTileSize(kind)), this);
    column->addWidget(m_chips);
    // Must exist before the closing set() call, which writes the initial count, such as 0/9 for a
    // limit of nine.
    m_count = new QLabel(this);
    CorvantaTheme::setTextRole(m_count, CorvantaTheme::TextRole::Muted);
    column->addWidget(m_count);
    set({}, false);
}

AddTile* ReferenceSection::addTile() const { return m_chips->addTile(); }

QString ReferenceSection::countText() const { return m_count->text(); }

// Only busy disables the add tile, not a full list; the limit itself is enforced by whoever
// handles the add callback.
void ReferenceSection::set(const QStringList& paths, bool busy)
{
    m_count->setText(QStringLiteral("%1/%2").arg(paths.size()).arg(SeedanceRules::limit(m_kind)));
    m_chips->addTile()->setEnabled(!busy);
    m_chips->set(paths, !busy);
}

// Builds a picture chip for images and a framed row with icon, tag and file name for video and
// audio. When removable is false the remove button is left out altogether.
QWidget* ReferenceSection::makeChip(const QString& path, int index, bool removable, QWidget* parent) const
{
    const QString tag = SeedanceRules::tag(m_kind, index);
    auto* chip = new QWidget(parent);
    chip->setObjectName(QStringLiteral("cvReferenceChip"));
    chip->setAttribute(Qt::WA_StyledBackground);
    chip->setAccessibleName(tag);
    // The index is fixed when the chip is made, so it is valid only for the list the chip was
    // built from.
    const auto onRemove = [this, index] { m_onRemove(index); };
    if (m_kind == Kind::image) {
        chip->setFixedSize(96, 110);
        auto* picture = new ThumbnailView(chip->size(), ThumbnailLoader::Fit::CropToFill, chip);
        picture->setBackground(CorvantaTheme::outlineVariant());
        picture->setPath(path);
        auto* pill = new QLabel(tag, chip);
        pill->setObjectName(QStringLiteral("cvReferencePill"));
        // The label needs its final size first, because the next line uses its height to keep it 6
        // pixels above the bottom edge.
        pill->adjustSize();
        pill->move(6, chip->height() - pill->height() - 6);
        if (removable) {
            // The chip is 96 wide, so the button starts at 68 and, being 22 wide, ends at 90,
            // leaving a 6 pixel margin.
            removeButton(chip, onRemove)->move(chip->width() - 28, 6);
        }
        return chip;
    }
    // Only a file's chip has a frame; a picture fills its own.
    chip->setObjectName(QStringLiteral("cvReferenceFileChip"));
    chip->setFixedWidth(180);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 8, 8, 8);
    row->setSpacing(8);
    auto* icon = new QLabel(chip);
    icon->setPixmap(MaterialIcons::pixmap(iconFor(m_kind), CorvantaTheme::primary(), 24));
    row->addWidget(icon);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* tagLabel = new QLabel(tag, chip);
    CorvantaTheme::setTextRole(tagLabel, CorvantaTheme::TextRole::Strong);
    text->addWidget(tagLabel);
    auto* name = new QLabel(chip);
    CorvantaTheme::setTextRole(name, CorvantaTheme::TextRole::Muted);
    // Shortens the name in the middle to fit 100 pixels, which keeps its start and extension
    // readable; the tooltip carries the full path.
    name->setText(name->fontMetrics().elidedText(QFileInfo(path).fileName(), Qt::ElideMiddle, 100));
    name->setToolTip(path);
    text->addWidget(name);
    row->addLayout(text, 1);
    if (removable) {
        row->addWidget(removeButton(chip, onRemove), 0, Qt::AlignTop);
    }
    return chip;
}
