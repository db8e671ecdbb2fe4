/*
 * Builds a labelled image slot in one of two forms, filled or empty, chosen once in the
 * constructor by whether a file exists at the path. A click on the slot arrives through the event
 * filter and starts pick; the badges start preview or report a cleared path. The field does not
 * change its own path or picture afterwards: new values leave through the callback, and the owner
 * shows them by building another field.
 */
#include "widgets/library_image_field.h"

#include "theme/keyboard_access.h"
#include "services/media_cache.h"
#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "widgets/elided_label.h"
#include "widgets/image_preview_dialog.h"
#include "widgets/library_asset_picker.h"
#include "widgets/paragraph_label.h"
#include "widgets/task_starter.h"
#include "widgets/thumbnail_view.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>

namespace {

// Empty text gives an icon-only badge, so name is also set as tooltip and accessible name to keep
// such a badge identifiable.
QToolButton* badge(char32_t icon, const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setIcon(MaterialIcons::icon(icon, Qt::white, 14));
    button->setIconSize(QSize(14, 14));
    button->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(CorvantaTheme::font(11, 700));
    button->setObjectName(QStringLiteral("cvSlotBadge"));
    return button;
}

}  // namespace

LibraryImageField::LibraryImageField(const ScreenContext& context, const QString& label, TemplateKind kind,
                                     const std::optional<QString>& path, OnChanged onChanged, bool enabled,
                                     QWidget* parent, qreal height, qreal width)
    : QWidget(parent), m_context(context), m_label(label), m_kind(kind), m_path(path.value_or(QString())),
      m_onChanged(std::move(onChanged)), m_enabled(enabled)
{
    // A path whose file is gone counts as empty, so the slot then invites a new pick.
    m_hasFile = !m_path.isEmpty() && QFileInfo(m_path).isFile();
    const QSize slotSize(int(std::lround(width)), int(std::lround(height)));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* title = new QLabel(label, this);
    title->setFont(CorvantaTheme::font(13, 700));
    title->setTextFormat(Qt::PlainText);
    column->addWidget(title);

    m_slot = new QWidget(this);
    m_slot->setObjectName(QStringLiteral("cvImageSlot"));
    m_slot->setFixedSize(slotSize);
    m_slot->setAttribute(Qt::WA_StyledBackground);
    m_slot->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    KeyboardAccess::markTappable(m_slot);
    m_slot->setAccessibleName(label);
    m_slot->installEventFilter(this);
    if (m_hasFile) {
        m_thumb = new ThumbnailView(slotSize, ThumbnailLoader::Fit::CropToFill, m_slot);
        m_thumb->setCornerRadius(12);
        // Lets clicks on the picture reach m_slot, where the event filter handles them. The badges
        // are created later, so they lie above the picture and take their own clicks.
        m_thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_thumb->setPath(m_path);
        auto* zoom = badge(mi::zoom_in, QStringLiteral("预览"), QStringLiteral("预览"), m_slot);
        // The filled slot has no layout, so a badge needs its size before it can be placed: in a
        // slot 110 wide, a badge 50 wide goes to x = 110 - 50 - 6 = 54.
        zoom->adjustSize();
        zoom->move(slotSize.width() - zoom->width() - 6, 6);
        connect(zoom, &QToolButton::clicked, this, [this] { startTask(this, m_context, preview()); });
        // A disabled field can still be previewed; only changing it is blocked.
        if (enabled) {
            auto* clear = badge(mi::close, QString(), QStringLiteral("清除"), m_slot);
            clear->adjustSize();
            clear->move(6, 6);
            connect(clear, &QToolButton::clicked, this, [this] {
                if (m_onChanged) {
                    // Nullopt tells the owner that the image was cleared; the slot keeps its
                    // picture until the owner replaces the field.
                    m_onChanged(std::nullopt);
                }
            });
        }
    } else {
        auto* empty = new QVBoxLayout(m_slot);
        empty->setContentsMargins(8, 8, 8, 8);
        empty->setSpacing(6);
        empty->addStretch(1);
        auto* icon = new QLabel(m_slot);
        icon->setPixmap(MaterialIcons::pixmap(mi::add_photo_alternate, CorvantaTheme::muted(), 30));
        icon->setAlignment(Qt::AlignCenter);
        empty->addWidget(icon);
        auto* text =
            new ParagraphLabel(QStringLiteral("从") + TemplateKindX::label(kind) + QStringLiteral("选择"), m_slot);
        text->setAlignment(Qt::AlignCenter);
        CorvantaTheme::setTextRole(text, CorvantaTheme::TextRole::Muted);
        text->setFont(CorvantaTheme::font(12));
        empty->addWidget(text);
        empty->addStretch(1);
        // The icon and text cover part of the slot; passing mouse events through makes the whole
        // slot one click target.
        for (QWidget* child : m_slot->findChildren<QWidget*>()) {
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }
    column->addWidget(m_slot);

    if (m_hasFile) {
        auto* name = new ElidedLabel(QFileInfo(m_path).fileName(), 1, this);
        name->setColor(CorvantaTheme::muted());
        name->setFont(CorvantaTheme::font(11));
        name->setMaximumWidth(150);
        column->addWidget(name);
    }
    column->addStretch(1);
}

bool LibraryImageField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_slot && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The widget pressed on receives the release even when the pointer has left it, so the
        // position is tested: dragging off the slot before releasing cancels the tap.
        if (mouse->button() == Qt::LeftButton && m_slot->rect().contains(mouse->position().toPoint()) && m_enabled) {
            startTask(this, m_context, pick());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> LibraryImageField::pick()
{
    // The screen may rebuild (delete) this field while the picker is open, so the pick is
    // reported as long as the widget holding the field is there.
    OnChanged onChanged = m_onChanged;
    // Without a parent the field stands in as its own holder, and a pick is then dropped if the
    // field has been deleted. QPointer becomes null when its widget is destroyed.
    QPointer<QWidget> holder(parentWidget() ? parentWidget() : this);
    const std::optional<QString> picked = co_await showLibraryAssetPicker(m_context, m_kind);
    // Only locals are used after the await, because this may already be deleted here.
    if (picked && onChanged && holder) {
        onChanged(*picked);
    }
}

QCoro::Task<> LibraryImageField::preview()
{
    // Tested again because the file may have vanished since the field was built; then no preview
    // opens.
    if (!QFileInfo(m_path).isFile()) {
        co_return;
    }
    co_await showImagePreview(m_context, m_label, m_path);
}
