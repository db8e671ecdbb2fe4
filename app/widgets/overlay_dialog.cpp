#include "widgets/overlay_dialog.h"

#include "theme/corvanta_theme.h"
#include "widgets/card_frame.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <QCoroSignal>

#include <algorithm>

OverlayDialog::OverlayDialog(QWidget* host) : QDialog(host), m_host(host)
{
    setWindowFlags(Qt::Widget);
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);
    m_host->installEventFilter(this);
    setGeometry(m_host->rect());
}

void OverlayDialog::setBox(QWidget* box, int maxWidth, int inset, qreal maxHeightFactor)
{
    m_box = box;
    m_box->setParent(this);
    m_maxWidth = maxWidth;
    m_inset = inset;
    m_maxHeightFactor = maxHeightFactor;
    placeBox();
}

void OverlayDialog::placeBox()
{
    if (!m_box) {
        return;
    }
    // A card paints its shadows around the box, so its geometry grows by their reach.
    const auto* card = qobject_cast<CardFrame*>(m_box);
    const QMargins shadow = card ? card->shadowMargins() : QMargins();
    const int extraW = shadow.left() + shadow.right();
    const int extraH = shadow.top() + shadow.bottom();
    const QRect area = rect().adjusted(m_inset, m_inset, -m_inset, -m_inset);
    const int width = qMax(0, qMin(m_maxWidth, area.width()));
    const int wanted =
        (m_box->hasHeightForWidth() ? m_box->heightForWidth(width + extraW) : m_box->sizeHint().height()) - extraH;
    const int height = qMax(0, std::min({wanted, int(rect().height() * m_maxHeightFactor), area.height()}));
    const QRect visual(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height);
    m_box->setGeometry(visual.marginsAdded(shadow));
}

void OverlayDialog::closeWith(const QVariant& value)
{
    m_value = value;
    done(QDialog::Accepted);
}

void OverlayDialog::dismiss()
{
    m_value = QVariant();
    done(QDialog::Rejected);
}

void OverlayDialog::reject()
{
    if (m_dismissible) {
        dismiss();
    }
}

OverlayDialog* OverlayDialog::of(const QWidget* inside)
{
    for (const QWidget* w = inside; w; w = w->parentWidget()) {
        if (auto* dialog = qobject_cast<OverlayDialog*>(const_cast<QWidget*>(w))) {
            return dialog;
        }
    }
    return nullptr;
}

QCoro::Task<QVariant> OverlayDialog::run(OverlayDialog* dialog)
{
    QPointer<OverlayDialog> guard(dialog);
    dialog->open();
    co_await qCoro(dialog, &QDialog::finished);
    if (!guard) {
        co_return QVariant();
    }
    const QVariant value = guard->value();
    guard->deleteLater();
    co_return value;
}

bool OverlayDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize) {
        setGeometry(m_host->rect());
        placeBox();
    }
    return QDialog::eventFilter(watched, event);
}

void OverlayDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    setGeometry(m_host ? m_host->rect() : geometry());
    placeBox();
    raise();
    if (m_box) {
        QWidget* first = m_box->nextInFocusChain();
        if (first && m_box->isAncestorOf(first) && first->focusPolicy() != Qt::NoFocus) {
            first->setFocus(Qt::OtherFocusReason);
        } else {
            setFocus(Qt::OtherFocusReason);
        }
    }
}

bool OverlayDialog::focusNextPrevChild(bool next)
{
    QList<QWidget*> chain;
    if (m_box) {
        for (QWidget* w = m_box->nextInFocusChain(); w && w != m_box; w = w->nextInFocusChain()) {
            if (m_box->isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                chain << w;
            }
        }
    }
    if (chain.isEmpty()) {
        setFocus(Qt::TabFocusReason);
        return true;
    }
    const qsizetype at = chain.indexOf(focusWidget());
    const qsizetype count = chain.size();
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void OverlayDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), CorvantaTheme::withOpacity(CorvantaTheme::onSurface(), 0.60));
}

void OverlayDialog::mousePressEvent(QMouseEvent* event)
{
    QRect inside = m_box ? m_box->geometry() : QRect();
    if (const auto* card = qobject_cast<CardFrame*>(m_box)) {
        inside = card->boxRect().translated(card->pos());
    }
    if (!inside.contains(event->position().toPoint())) {
        if (m_dismissible) {
            dismiss();
        }
        return;
    }
    QDialog::mousePressEvent(event);
}
