/*
 * Shows one history entry as a card with a thumbnail, texts and action buttons. The constructor
 * builds the controls once with blank texts, and setEntry() fills them and can be called again to
 * reuse the card for another record. The card changes no record itself: button clicks and a click
 * on the card's box leave as signals for the owner to act on. The pinned state drives the frame
 * style, the pin sign and the pin button together, all set in setEntry().
 */
#include "features/history/history_card.h"

#include "features/history/history_thumb.h"
#include "theme/material_icons.h"
#include "widgets/elided_label.h"
#include "widgets/focus_keeper.h"
#include "widgets/icon_button.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

// The frame starts unpinned; setEntry() replaces the style once the record is known.
HistoryCard::HistoryCard(QWidget* parent) : CardFrame(styleFor(false), parent)
{
    setPadding(QMargins(12, 10, 12, 10));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    // The inset comes from the frame's padding set above, so the layout adds no margins of its
    // own.
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    m_thumb = new HistoryThumb(this);
    row->addWidget(m_thumb);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    m_pinSign = new QLabel(this);
    m_pinSign->setPixmap(MaterialIcons::pixmap(mi::push_pin, CorvantaTheme::primary(), 16));
    titleRow->addWidget(m_pinSign);
    m_title = new ElidedLabel(QString(), 1, this);
    m_title->setFont(CorvantaTheme::font(15, QFont::Bold));
    // The title takes all spare width in its row, so a long one is shortened instead of pushing
    // the pin sign or the buttons away.
    titleRow->addWidget(m_title, 1);
    column->addLayout(titleRow);
    m_subLine = new ElidedLabel(QString(), 1, this);
    m_subLine->setFont(CorvantaTheme::font(13));
    m_subLine->setColor(CorvantaTheme::muted());
    column->addWidget(m_subLine);
    m_time = new QLabel(this);
    m_time->setFont(CorvantaTheme::font(12));
    CorvantaTheme::setTextRole(m_time, CorvantaTheme::TextRole::Muted);
    column->addWidget(m_time);
    column->addStretch(1);
    row->addLayout(column, 1);

    m_open = new QPushButton(this);
    CorvantaTheme::setRole(m_open, CorvantaTheme::Role::Outlined);
    m_open->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_open, 0, Qt::AlignVCenter);
    m_pin = new IconButton(mi::push_pin, QStringLiteral("置顶"), CorvantaTheme::muted(), 20, this);
    m_duplicate = new IconButton(mi::content_copy, QStringLiteral("复制为新任务"), CorvantaTheme::muted(), 20, this);
    m_delete = new IconButton(mi::delete_outline, QStringLiteral("删除"), CorvantaTheme::muted(), 20, this);
    for (IconButton* button : {m_pin, m_duplicate, m_delete}) {
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    connect(m_open, &QPushButton::clicked, this, &HistoryCard::openRequested);
    connect(m_pin, &QToolButton::clicked, this, &HistoryCard::pinRequested);
    connect(m_duplicate, &QToolButton::clicked, this, &HistoryCard::duplicateRequested);
    connect(m_delete, &QToolButton::clicked, this, &HistoryCard::deleteRequested);
}

// Depends on its argument alone, which lets the constructor call it while the base class is still
// being set up. An unpinned card keeps the Style defaults for fill and border.
CardFrame::Style HistoryCard::styleFor(bool pinned)
{
    Style style;
    style.radius = 14;
    style.shadows = CorvantaTheme::shadowSm();
    if (pinned) {
        style.fill = CorvantaTheme::withOpacity(CorvantaTheme::primaryContainer(), 0.55);
        style.border = CorvantaTheme::withOpacity(CorvantaTheme::primary(), 0.55);
        style.borderWidth = 1.2;
    }
    return style;
}

void HistoryCard::setEntry(const HistoryEntry& entry)
{
    // Only the records are compared, so setting an unchanged one again costs no repaint and leaves
    // the focus alone. The title, preview candidates and other prepared fields do not count as a
    // change by themselves.
    if (m_entry.record == entry.record) {
        return;
    }
    // Marked before its controls change: a control with the keyboard follows its record.
    FocusKeeper::markCard(this, entry.id());
    m_entry = entry;
    const bool pinned = entry.isPinned();
    setStyle(styleFor(pinned));
    m_thumb->show(entry.previewCandidates, entry.showsPlay, entry.sign, pinned);
    m_pinSign->setVisible(pinned);
    m_title->setText(entry.title);
    m_subLine->setText(entry.subLine);
    m_time->setText(QStringLiteral("更新于 ") + HistoryEntry::formatTime(entry.updatedAt()));
    // The button's label depends on the module, but its click sends the same openRequested signal
    // either way.
    m_open->setText(entry.module() == TaskModule::ugc ? QStringLiteral("编辑") : QStringLiteral("打开"));
    const QString pinAction = pinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶");
    // The button shows only an icon, so the tooltip and the accessible name must both follow the
    // action the next click would request.
    m_pin->setToolTip(pinAction);
    m_pin->setAccessibleName(pinAction);
    // A pinned record gets the primary-coloured icon, an unpinned one the muted outline, so the
    // state can be told by shape as well as colour.
    m_pin->setIcon(pinned ? MaterialIcons::icon(mi::push_pin, CorvantaTheme::primary(), 20)
                          : QIcon(MaterialIcons::outlinedPixmap(mi::push_pin, CorvantaTheme::muted(), 20)));
}

// Blocks pinning, duplicating and deleting while the owner works on something; the open button is
// not touched.
void HistoryCard::setBusy(bool busy)
{
    m_pin->setEnabled(!busy);
    m_duplicate->setEnabled(!busy);
    m_delete->setEnabled(!busy);
}

QString HistoryCard::titleText() const { return m_title->text(); }
QString HistoryCard::subLineText() const { return m_subLine->text(); }
QString HistoryCard::timeText() const { return m_time->text(); }

// A left click on the card does the same as its open button. The release position is tested, so
// pressing on the card and letting go outside its box opens nothing, and other releases go to the
// base class.
void HistoryCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && boxRect().contains(event->position().toPoint())) {
        Q_EMIT openRequested();
        return;
    }
    CardFrame::mouseReleaseEvent(event);
}
