/*
 * Builds the dialog box as a column of header, divider line and scroll area, and reports the
 * height this column needs at a given width. The body sits in a holder widget inside the scroll
 * area. An event filter on that holder turns the body's layout requests into `contentResized`, so
 * the owner can ask heightForWidth() again.
 */
#include "widgets/cv_dialog_box.h"

#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "widgets/overlay_dialog.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>

namespace {
// Set on the holder inside the scroll area, so this space scrolls along with the body.
constexpr int kBodyPadding = 20;
}

CvDialogBox::CvDialogBox(const QString& title, char32_t icon, QWidget* child, QWidget* parent)
    : CardFrame(Style{CorvantaTheme::surface(), CorvantaTheme::hairline(), 1, 22, CorvantaTheme::shadowMd()}, parent),
      m_child(child)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QWidget(this);
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(20, 16, 8, 14);
    row->setSpacing(12);
    auto* tile = new QLabel(m_header);
    tile->setFixedSize(36, 36);
    tile->setAlignment(Qt::AlignCenter);
    tile->setFont(MaterialIcons::font(20));
    tile->setText(MaterialIcons::glyph(icon));
    tile->setObjectName(QStringLiteral("cvDialogTile"));
    row->addWidget(tile);
    auto* titleLabel = new QLabel(title, m_header);
    titleLabel->setFont(CorvantaTheme::font(18, 800, -0.3));
    titleLabel->setObjectName(QStringLiteral("cvDialogTitle"));
    row->addWidget(titleLabel, 1);
    m_close = new QToolButton(m_header);
    CorvantaTheme::setRole(m_close, CorvantaTheme::Role::Icon);
    m_close->setIcon(MaterialIcons::icon(mi::close, CorvantaTheme::muted(), 22));
    m_close->setIconSize(QSize(22, 22));
    m_close->setToolTip(QStringLiteral("关闭"));
    m_close->setAccessibleName(QStringLiteral("关闭"));
    m_close->setCursor(Qt::PointingHandCursor);
    connect(m_close, &QToolButton::clicked, this, &CvDialogBox::closeRequested);
    OverlayDialog::markCloseButton(m_close);
    row->addWidget(m_close);
    column->addWidget(m_header);

    auto* line = new QFrame(this);
    CorvantaTheme::setRole(line, CorvantaTheme::Role::Divider);
    line->setFixedHeight(1);
    column->addWidget(line);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    // With no sideways scrolling, the body has to fit the width of the dialog.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(kBodyPadding, kBodyPadding, kBodyPadding, kBodyPadding);
    // The layout makes `holder` the parent of `child`, so the body is destroyed with the box.
    holderLayout->addWidget(child);
    m_scroll->setWidget(holder);
    holder->installEventFilter(this);
    column->addWidget(m_scroll, 1);
}

// Adds up the column by hand, since the scroll area's own hint does not follow the full height of
// its body. With no margins, a header of 66 and a body of 300, the result is 66 + 1 for the
// divider + 300 + 0 for the frame + 2 = 369, which leaves the body 2 more than it asked for.
int CvDialogBox::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const int inner = width - m.left() - m.right();
    const QWidget* holder = m_scroll->widget();
    const int body = holder->hasHeightForWidth() ? holder->heightForWidth(inner) : holder->sizeHint().height();
    const int frame = 2 * m_scroll->frameWidth();
    return m.top() + m.bottom() + m_header->sizeHint().height() + 1 + body + frame + 2;
}

// Layout requests of a scrolled widget do not reach the layout outside the scroll area, so they
// are caught here. The event is passed on, because the holder's own layout still needs it.
bool CvDialogBox::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest && watched == m_scroll->widget()) {
        Q_EMIT contentResized();
    }
    return CardFrame::eventFilter(watched, event);
}
