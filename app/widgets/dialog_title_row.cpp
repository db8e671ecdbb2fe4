/*
 * Shows a title next to a close button and cuts the title to the width the layout leaves for it.
 * The full title is kept apart from the label's text, and both a new title and a resize of the
 * label lead to elide().
 */
#include "widgets/dialog_title_row.h"

#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "widgets/icon_button.h"
#include "widgets/overlay_dialog.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QToolButton>

DialogTitleRow::DialogTitleRow(const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("cvDialogTitle"));
    m_title->setFont(CorvantaTheme::font(17, 800, -0.2));
    m_title->setTextFormat(Qt::PlainText);
    // One line, cut with an ellipsis: a long title never widens the dialog or hides the close button.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The label gets its width only after construction, so its resize events tell when to cut
    // again.
    m_title->installEventFilter(this);
    row->addWidget(m_title, 1);
    m_close = new IconButton(mi::close, QStringLiteral("关闭"), CorvantaTheme::muted(), 22, this);
    row->addWidget(m_close, 0, Qt::AlignTop);
    connect(m_close, &QToolButton::clicked, this, &DialogTitleRow::closeRequested);
    OverlayDialog::markCloseButton(m_close);
    // Needs the label, so it comes after `m_title` is made.
    setTitle(title);
}

void DialogTitleRow::setTitle(const QString& title)
{
    m_fullTitle = title;
    elide();
}

void DialogTitleRow::elide()
{
    // Until the layout has given the label its width, it shows the whole title.
    const int width = m_title->testAttribute(Qt::WA_Resized) ? m_title->contentsRect().width() : 0;
    // Cuts from the full title, not from the text on the label, so a row that grows shows more of
    // it again.
    m_title->setText(width > 0 ? m_title->fontMetrics().elidedText(m_fullTitle, Qt::ElideRight, width) : m_fullTitle);
    // The tooltip appears only when something was cut off.
    m_title->setToolTip(m_title->text() == m_fullTitle ? QString() : m_fullTitle);
}

bool DialogTitleRow::eventFilter(QObject* watched, QEvent* event)
{
    // The label already has its new width when this event arrives.
    if (watched == m_title && event->type() == QEvent::Resize) {
        elide();
    }
    return QWidget::eventFilter(watched, event);
}
