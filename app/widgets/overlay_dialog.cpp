#include "widgets/overlay_dialog.h"

#include "theme/corvanta_theme.h"
#include "widgets/card_frame.h"
#include "widgets/dialog_card.h"
#include "widgets/focus_keeper.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

#include <QCoroSignal>

#include <algorithm>
#include <utility>

namespace {

// The shown dialogs in the order they opened; the last of a window is on top there.
QList<OverlayDialog*>& openDialogs()
{
    static QList<OverlayDialog*> open;
    return open;
}

bool isTyping(const QWidget* widget)
{
    const auto* line = qobject_cast<const QLineEdit*>(widget);
    return line && !line->isReadOnly();
}

constexpr const char* kCloseButton = "cvCloseButton";

bool isFilledButton(const QWidget* widget)
{
    return qobject_cast<const QPushButton*>(widget) && widget->property("cvRole").toString() == QLatin1String("filled");
}

bool isTypingLines(const QWidget* widget)
{
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        return !plain->isReadOnly();
    }
    const auto* rich = qobject_cast<const QTextEdit*>(widget);
    return rich && !rich->isReadOnly();
}

// Holds back what is left of a click that began on a dialog which has gone since: its
// release, and the second press of a double click (Qt sends it as a double-click event to
// whatever lies under the pointer now, and most controls take that as a press) with its
// release. The next plain press begins a new click, which the page takes.
class ClickRemainder : public QObject {
public:
    static void holdBack()
    {
        static QPointer<ClickRemainder> remainder;
        if (!remainder) {
            remainder = new ClickRemainder(qApp);
        }
        qApp->installEventFilter(remainder);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType()) {
            return false;
        }
        switch (event->type()) {
        case QEvent::MouseButtonPress: qApp->removeEventFilter(this); return false;
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: return true;
        case QEvent::MouseMove: return static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton;
        default: return false;
        }
    }

private:
    using QObject::QObject;
};

}  // namespace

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
    setBox(box, maxWidth, QMargins(inset, inset, inset, inset), maxHeightFactor);
}

void OverlayDialog::setBox(QWidget* box, int maxWidth, QMargins insets, qreal maxHeightFactor)
{
    m_box = box;
    m_box->setParent(this);
    m_maxWidth = maxWidth;
    m_insets = insets;
    m_maxHeightFactor = maxHeightFactor;
    placeBox();
}

void OverlayDialog::setMaxWidthFactor(qreal factor)
{
    m_maxWidthFactor = factor;
    placeBox();
}

OverlayDialog::~OverlayDialog() { leaveOpen(); }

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
    const QRect area = rect().marginsRemoved(m_insets);
    int width = qMax(0, qMin(m_maxWidth, area.width()));
    if (m_maxWidthFactor > 0) {
        width = qMin(width, int(rect().width() * m_maxWidthFactor));
    }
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
    notePress(watched, event);
    if (holdsKeyboard(watched, event)) {
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void OverlayDialog::notePress(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick) {
        return;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window()) {
        return;
    }
    // A press that travels up from the dialog to its host changes nothing.
    if (widget == this || isAncestorOf(widget)) {
        m_pressedOn = true;
        m_placedFocus = nullptr;
    } else if (!widget->isAncestorOf(this)) {
        m_pressedOn = false;
    }
}

bool OverlayDialog::holdsKeyboard(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::FocusIn && type != QEvent::KeyPress && type != QEvent::KeyRelease &&
        type != QEvent::ShortcutOverride) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget == this || isAncestorOf(widget) || widget->window() != window() ||
        topmostIn(window()) != this) {
        return false;
    }
    // A key that a control of the box left unused travels up to the host: only a key sent to
    // the keyboard's owner (or to the window when nothing has it) counts.
    QWidget* focused = QApplication::focusWidget();
    if (type != QEvent::FocusIn && widget != focused && (focused || !widget->isWindow())) {
        return false;
    }
    // A widget outside the box (the page, a dialog under this one) got the keyboard: take it
    // back before the key acts there.
    focusInside();
    return type != QEvent::FocusIn;
}

OverlayDialog* OverlayDialog::topmostIn(const QWidget* window)
{
    const QList<OverlayDialog*>& open = openDialogs();
    for (auto it = open.crbegin(); it != open.crend(); ++it) {
        if ((*it)->window() == window) {
            return *it;
        }
    }
    return nullptr;
}

void OverlayDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    setGeometry(m_host ? m_host->rect() : geometry());
    placeBox();
    raise();
    if (!openDialogs().contains(this)) {
        // The window's own record: while another window is active the application has no
        // focus widget here, yet this window keeps the control it will give the keys to.
        QWidget* focused = window()->focusWidget();
        m_focusBefore = focused && focused != this && !isAncestorOf(focused) ? focused : nullptr;
        // The control may go with its card while the dialog is open (the dialog's answer
        // makes the cards anew): its successor takes the keyboard then.
        m_cardPlaceBefore = FocusKeeper::cardPlaceOf(m_focusBefore);
        openDialogs().append(this);
        qApp->installEventFilter(this);
    }
    focusInside();
}

void OverlayDialog::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    leaveOpen();
}

void OverlayDialog::leaveOpen()
{
    if (openDialogs().removeAll(this) == 0) {
        return;
    }
    qApp->removeEventFilter(this);
    if (std::exchange(m_pressedOn, false)) {
        ClickRemainder::holdBack();
    }
    giveFocusBack();
}

void OverlayDialog::giveFocusBack()
{
    OverlayDialog* top = topmostIn(window());
    QWidget* before = m_focusBefore;
    if (before && before->isVisible() && before->isEnabled() && (!top || top->isAncestorOf(before))) {
        before->setFocus(Qt::OtherFocusReason);
    } else if (!before && m_cardPlaceBefore && (!top || top->isAncestorOf(m_cardPlaceBefore->list))) {
        FocusKeeper::handOn(*m_cardPlaceBefore);
    } else if (top) {
        top->focusInside();
    }
}

QList<QWidget*> OverlayDialog::tabStops() const
{
    QList<QWidget*> stops;
    if (m_box) {
        for (QWidget* w = m_box->nextInFocusChain(); w && w != m_box; w = w->nextInFocusChain()) {
            if (m_box->isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                stops << w;
            }
        }
    }
    return stops;
}

void OverlayDialog::markCloseButton(QWidget* button) { button->setProperty(kCloseButton, true); }

QWidget* OverlayDialog::firstFocus() const
{
    const QList<QWidget*> stops = tabStops();
    const auto isField = [](const QWidget* stop) { return isTyping(stop) || isTypingLines(stop); };
    if (const auto field = std::find_if(stops.cbegin(), stops.cend(), isField); field != stops.cend()) {
        return *field;
    }
    QAbstractButton* confirm = m_confirm;
    if (const auto* card = qobject_cast<DialogCard*>(m_box); card && !confirm) {
        confirm = card->confirmAction();
    }
    if (confirm && stops.contains(confirm)) {
        return confirm;
    }
    if (const auto filled = std::find_if(stops.cbegin(), stops.cend(), isFilledButton); filled != stops.cend()) {
        return *filled;
    }
    const auto control = std::find_if(stops.cbegin(), stops.cend(),
                                      [](const QWidget* stop) { return !stop->property(kCloseButton).toBool(); });
    if (control != stops.cend()) {
        return *control;
    }
    return stops.isEmpty() ? nullptr : stops.first();
}

void OverlayDialog::focusInside()
{
    QWidget* first = firstFocus();
    m_placedFocus = first ? first : this;
    m_placedFocus->setFocus(Qt::OtherFocusReason);
}

void OverlayDialog::relayout()
{
    placeBox();
    if (!m_placedFocus || QApplication::focusWidget() != m_placedFocus || topmostIn(window()) != this) {
        return;
    }
    QWidget* first = firstFocus();
    if (first && first != m_placedFocus) {
        m_placedFocus = first;
        first->setFocus(Qt::OtherFocusReason);
    }
}

bool OverlayDialog::focusNextPrevChild(bool next)
{
    if (FocusKeeper::holdFocus(this)) {
        return false;
    }
    // The user moves the keyboard from here on.
    m_placedFocus = nullptr;
    const QList<QWidget*> chain = tabStops();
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

QWidget* OverlayDialog::fieldAfter(QWidget* from) const
{
    const QList<QWidget*> chain = tabStops();
    const qsizetype at = chain.indexOf(from);
    for (qsizetype i = 1; i <= chain.size(); ++i) {
        QWidget* next = chain[(at + i) % chain.size()];
        if (isTypingLines(next)) {
            return next;
        }
    }
    return nullptr;
}

void OverlayDialog::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    QAbstractButton* confirm = m_confirm;
    if (!confirm) {
        if (const auto* card = qobject_cast<DialogCard*>(m_box)) {
            confirm = card->confirmAction();
        }
    }
    // Enter in a one-line field confirms; multi-line fields keep Enter for their new lines.
    // Beside a multi-line field it moves on to it: a name typed first is not sent off
    // before its content.
    QWidget* focused = QApplication::focusWidget();
    if (enter && confirm && isTyping(focused) && isAncestorOf(focused)) {
        if (QWidget* field = fieldAfter(focused)) {
            field->setFocus(Qt::TabFocusReason);
        } else if (confirm->isEnabled() && confirm->isVisibleTo(this)) {
            confirm->click();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void OverlayDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), CorvantaTheme::withOpacity(CorvantaTheme::onSurface(), 0.60));
}

bool OverlayDialog::onBarrier(const QPoint& at) const
{
    QRect inside = m_box ? m_box->geometry() : QRect();
    if (const auto* card = qobject_cast<CardFrame*>(m_box)) {
        inside = card->boxRect().translated(card->pos());
    }
    return !inside.contains(at);
}

void OverlayDialog::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click belongs to the click that opened the dialog (on the
    // control that was under the barrier), so on the barrier it dismisses nothing.
    if (onBarrier(event->position().toPoint())) {
        event->accept();
        return;
    }
    QDialog::mouseDoubleClickEvent(event);
}

void OverlayDialog::mousePressEvent(QMouseEvent* event)
{
    if (onBarrier(event->position().toPoint())) {
        if (m_dismissible) {
            dismiss();
        }
        return;
    }
    QDialog::mousePressEvent(event);
}
