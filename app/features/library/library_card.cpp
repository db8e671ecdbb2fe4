/*
 * Draws one library entry as a card and reports what the user wants done with it; it changes
 * nothing itself. The constructor works out the room for the preview, lets buildPreview() make the
 * widget that suits the entry's kind, and adds the name row below. Text previews start with a
 * placeholder that readText() replaces once the store answers. The pin button and the menu emit
 * signals, while clicks on the preview arrive through eventFilter(). The card shows the copy of
 * the entry it was made with, so a changed entry needs a new card.
 */
#include "features/library/library_card.h"

#include "theme/keyboard_access.h"
#include "services/template_library_store.h"
#include "theme/material_icons.h"
#include "widgets/focus_keeper.h"
#include "widgets/elided_label.h"
#include "widgets/icon_button.h"
#include "widgets/thumbnail_view.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>

namespace {

// Height set aside for the name row: its host takes 58 - 6 = 52 and the column's spacing 4, which
// fits.
constexpr int kNameRow = 58;
constexpr int kRadius = 14;

const QString kEmptyText = QStringLiteral("（空）");

// Words the action for the pin button and the menu alike, so the two agree. The text names what a
// click will do, not the present state.
QString pinActionText(bool pinned) { return pinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶"); }

QColor tealTint() { return CorvantaTheme::withOpacity(CorvantaTheme::primaryContainer(), 0.6); }

// The preview area's coloured panel, rounded at the top like the card.
class PreviewPanel : public QWidget {
public:
    PreviewPanel(const QColor& fill, QWidget* parent) : QWidget(parent), m_fill(fill) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The radius is 14 - 4 = 10, the same as buildPreview() gives the thumbnail, so panels and
        // pictures have the same corners.
        path.addRoundedRect(QRectF(rect()), kRadius - 4, kRadius - 4);
        p.fillPath(path, m_fill);
    }

private:
    QColor m_fill;
};

QLabel* iconLabel(char32_t icon, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(MaterialIcons::pixmap(icon, color, size));
    label->setAlignment(Qt::AlignCenter);
    // Clicks on the icon go to the widget beneath, so the preview stays one tap area.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A small round badge laid over a corner of the preview, painted: a grid makes hundreds,
// and a styled label costs many times more to make.
class CornerBadge : public QWidget {
public:
    CornerBadge(char32_t icon, const QColor& fill, QWidget* parent) : QWidget(parent), m_icon(icon), m_fill(fill)
    {
        setFixedSize(kBadge, kBadge);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Every card shows the same few badges: each is drawn once.
        const qreal ratio = devicePixelRatioF();
        // The key holds what varies between badges: icon, colour with its alpha, and pixel ratio.
        // Anything else that comes to change the drawing must join the key, or one badge would
        // show another's cached picture.
        const QString key = QStringLiteral("cv-badge:%1|%2|%3").arg(uint(m_icon)).arg(m_fill.rgba()).arg(ratio);
        QPixmap picture;
        if (!QPixmapCache::find(key, &picture)) {
            // The pixmap is sized in device pixels and then told its ratio, so the drawing below
            // stays in logical units: at ratio 1.5 it has 36 x 36 pixels but is painted as 24 x
            // 24.
            picture = QPixmap(QSize(kBadge, kBadge) * ratio);
            picture.setDevicePixelRatio(ratio);
            picture.fill(Qt::transparent);
            QPainter p(&picture);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(m_fill);
            p.drawEllipse(QRectF(0, 0, kBadge, kBadge));
            const QPixmap glyph = MaterialIcons::pixmap(m_icon, Qt::white, 14);
            // Centring needs the glyph's logical size, not its pixel size: a glyph 14 wide starts
            // at (24 - 14) / 2 = 5.
            const QSizeF shown = glyph.deviceIndependentSize();
            p.drawPixmap(QPointF((kBadge - shown.width()) / 2, (kBadge - shown.height()) / 2), glyph);
            // The painter is ended before the cache takes its copy, since a pixmap should not be
            // copied while it is being painted on.
            p.end();
            QPixmapCache::insert(key, picture);
        }
        QPainter(this).drawPixmap(0, 0, picture);
    }

private:
    static constexpr int kBadge = 24;
    char32_t m_icon;
    QColor m_fill;
};

}  // namespace

// The base class is built before m_item, so the style is chosen from the parameter `item`. A
// pinnedAt above 0 means pinned and gives the tinted fill and the stronger border.
LibraryCard::LibraryCard(const TemplateItem& item, QSize size, QWidget* parent)
    : CardFrame(Style{item.pinnedAt > 0 ? tealTint() : CorvantaTheme::surface(),
                      item.pinnedAt > 0 ? CorvantaTheme::withOpacity(CorvantaTheme::primary(), 0.6)
                                        : CorvantaTheme::hairline(),
                      1, kRadius, CorvantaTheme::shadowSm()},
                parent),
      m_item(item)
{
    FocusKeeper::markCard(this, item.id);
    setPadding(QMargins(6, 6, 6, 2));
    const QMargins shadow = shadowMargins();
    // Takes the shadow, the padding (6 + 6 = 12 across, 6 + 2 = 8 down) and the name row off the
    // cell. With shadow margins of 4 on each side, a cell of 200 x 256 leaves 180 x 182.
    const QSize inner(size.width() - shadow.left() - shadow.right() - 12,
                      size.height() - shadow.top() - shadow.bottom() - 8 - kNameRow);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // A very small cell could leave a zero or negative size; the preview is never asked for less
    // than 40 x 40.
    m_preview = buildPreview(inner.expandedTo(QSize(40, 40)));
    m_preview->setCursor(item.kind == TemplateKind::voice ? Qt::ArrowCursor : Qt::PointingHandCursor);
    m_preview->installEventFilter(this);
    // Voice cards have nothing to open, so they are not marked as tappable and keep the arrow
    // cursor.
    if (item.kind != TemplateKind::voice) {
        KeyboardAccess::markTappable(m_preview);
        m_preview->setAccessibleName(QStringLiteral("预览"));
    }
    column->addWidget(m_preview, 1);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(2);
    const bool pinned = item.pinnedAt > 0;
    if (pinned) {
        row->addWidget(iconLabel(mi::push_pin, CorvantaTheme::primary(), 14, this));
    }
    auto* name = new ElidedLabel(item.name, 2, this);
    name->setFont(CorvantaTheme::font(13, QFont::Bold));
    row->addWidget(name, 1);
    const QString pinAction = pinActionText(pinned);
    m_pin =
        new IconButton(mi::push_pin, pinAction, pinned ? CorvantaTheme::primary() : CorvantaTheme::muted(), 18, this);
    if (!pinned) {
        m_pin->setIcon(QIcon(MaterialIcons::outlinedPixmap(mi::push_pin, CorvantaTheme::muted(), 18)));
    }
    row->addWidget(m_pin);
    m_menuButton = new IconButton(mi::more_vert, QStringLiteral("更多"), CorvantaTheme::muted(), 18, this);
    row->addWidget(m_menuButton);
    auto* rowHost = new QWidget(this);
    rowHost->setFixedHeight(kNameRow - 6);
    rowHost->setLayout(row);
    column->addWidget(rowHost);

    connect(m_pin, &QToolButton::clicked, this, &LibraryCard::pinToggled);
    // popup() keeps the event loop of the screen running (no nested loop).
    connect(m_menuButton, &QToolButton::clicked, this,
            [this] { menu()->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height()))); });
}

QMenu* LibraryCard::menu()
{
    // Made when first wanted: most cards of a grid never open theirs.
    if (m_menu) {
        return m_menu;
    }
    // The card owns the menu. Its texts and entries are fixed here from m_item, which holds
    // because the card never changes its item.
    m_menu = new QMenu(this);
    m_menu->addAction(pinActionText(m_item.pinnedAt > 0), this, &LibraryCard::pinToggled);
    m_menu->addAction(QStringLiteral("重命名"), this, &LibraryCard::renameRequested);
    // A kind without a move target gets no move entry, and the edit entry is for text kinds. Menus
    // therefore differ in length, which is why triggerMenu() looks actions up by text and not by
    // position.
    if (!TemplateKindX::moveTargets(m_item.kind).isEmpty()) {
        m_menu->addAction(QStringLiteral("移动分类"), this, &LibraryCard::moveRequested);
    }
    if (TemplateKindX::isText(m_item.kind)) {
        m_menu->addAction(QStringLiteral("编辑内容"), this, &LibraryCard::editRequested);
    }
    m_menu->addAction(QStringLiteral("删除"), this, &LibraryCard::deleteRequested);
    return m_menu;
}

// Sets m_text for text kinds and m_thumb in the last branch; for videos and voices both stay null,
// so users of either pointer must check it. Kinds not named in a branch are treated as pictures.
QWidget* LibraryCard::buildPreview(QSize size)
{
    const bool pinned = m_item.pinnedAt > 0;
    QWidget* preview = nullptr;
    if (TemplateKindX::isText(m_item.kind)) {
        auto* panel = new PreviewPanel(CorvantaTheme::withOpacity(CorvantaTheme::secondaryContainer(), 0.7), this);
        auto* column = new QVBoxLayout(panel);
        column->setContentsMargins(12, 10, 12, 10);
        column->setSpacing(6);
        column->addWidget(iconLabel(m_item.kind == TemplateKind::prompt ? mi::short_text : mi::sticky_note_2,
                                    CorvantaTheme::secondary(), 22, panel),
                          0, Qt::AlignLeft);
        m_text = new ElidedLabel(kEmptyText, 5, panel);
        m_text->setColor(CorvantaTheme::muted());
        m_text->setFont(CorvantaTheme::font(12));
        m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(m_text, 1);
        // m_text must exist by now: a QCoro task runs at once up to its first suspension, so
        // readText() may set the text before this call returns.
        QCoro::connect(readText(), this, [] {});
        preview = panel;
    } else if (m_item.kind == TemplateKind::assetVideo) {
        auto* panel = new PreviewPanel(QColor(0x1E, 0x29, 0x3B), this);
        auto* column = new QVBoxLayout(panel);
        column->addStretch(1);
        column->addWidget(iconLabel(mi::play_arrow, Qt::white, 36, panel));
        auto* hint = new QLabel(QStringLiteral("点击预览"), panel);
        hint->setAlignment(Qt::AlignCenter);
        hint->setObjectName(QStringLiteral("cvPreviewHint"));
        column->addWidget(hint);
        column->addStretch(1);
        preview = panel;
    } else if (m_item.kind == TemplateKind::voice) {
        auto* panel = new PreviewPanel(tealTint(), this);
        auto* column = new QVBoxLayout(panel);
        column->addStretch(1);
        column->addWidget(iconLabel(mi::audiotrack, CorvantaTheme::primary(), 36, panel));
        if (m_item.gender) {
            auto* gender = new QLabel(VoiceGenderX::label(*m_item.gender), panel);
            gender->setAlignment(Qt::AlignCenter);
            CorvantaTheme::setTextRole(gender, CorvantaTheme::TextRole::Accent);
            column->addWidget(gender);
        }
        column->addStretch(1);
        preview = panel;
    } else {
        m_thumb = new ThumbnailView(size, ThumbnailLoader::Fit::CropToFill, this);
        m_thumb->setCornerRadius(kRadius - 4);
        m_thumb->setPath(m_item.filePath);
        auto* zoom = new CornerBadge(mi::zoom_in, CorvantaTheme::withOpacity(Qt::black, 0.45), m_thumb);
        // Keeps the badge 6 from the right edge: 24 for the badge plus 6 makes 30, so in a preview
        // 180 wide it starts at 150.
        zoom->move(size.width() - 30, 6);
        preview = m_thumb;
    }
    // The pin badge sits in the top left corner, clear of the zoom badge at the top right. As a
    // child of the preview it is deleted with it.
    if (pinned) {
        (new CornerBadge(mi::push_pin, CorvantaTheme::primary(), preview))->move(6, 6);
    }
    return preview;
}

QCoro::Task<> LibraryCard::readText()
{
    QPointer<LibraryCard> self(this);
    QString text;
    try {
        text = co_await TemplateLibraryStore::instance().readTextContent(m_item);
    } catch (const std::exception&) {
        co_return;  // an unreadable text shows "（空）"
    }
    // The card may have been deleted during the await, so `self` is tested before m_text is
    // touched. An empty text leaves the placeholder in place.
    if (self && !text.isEmpty()) {
        m_text->setText(text);
    }
}

// Cards without a text preview have no label and give an empty string.
QString LibraryCard::previewText() const { return m_text ? m_text->text() : QString(); }

QStringList LibraryCard::menuTexts()
{
    QStringList texts;
    // Goes through menu(), so asking for the texts creates the menu if it was not open before.
    for (const QAction* action : menu()->actions()) {
        texts << action->text();
    }
    return texts;
}

bool LibraryCard::triggerMenu(const QString& text)
{
    for (QAction* action : menu()->actions()) {
        if (action->text() == text) {
            // Closed first, so that the action's handler runs with the menu gone, as after a real
            // click. m_menu is set here because menu() in the loop head made it.
            m_menu->hide();
            action->trigger();
            return true;
        }
    }
    return false;
}

bool LibraryCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_preview && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A pressed widget receives the release even when the pointer has left it, so the position
        // is checked: dragging off the preview before letting go cancels the tap. Other buttons
        // and events go on to the base class.
        if (mouse->button() == Qt::LeftButton && m_preview->rect().contains(mouse->position().toPoint())) {
            Q_EMIT previewTapped();
            return true;
        }
    }
    return CardFrame::eventFilter(watched, event);
}
