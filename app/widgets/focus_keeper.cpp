#include "widgets/focus_keeper.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <iterator>

namespace {

bool usable(const QWidget* widget) { return widget->isEnabled() && widget->isVisible(); }

bool holdsFocus(const QWidget* widget) { return widget && widget->window()->focusWidget() == widget; }

constexpr const char* kCardKey = "cvCardKey";

QWidget* cardAround(QWidget* widget)
{
    for (QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        if (w->property(kCardKey).isValid()) {
            return w;
        }
    }
    return nullptr;
}

// The cards of a list in reading order; unless `hiddenToo`, without those hidden on their
// way out.
QList<QWidget*> cardsOf(const QWidget* list, bool hiddenToo)
{
    QList<QWidget*> cards;
    for (QWidget* child : list->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->property(kCardKey).isValid() && (hiddenToo || !child->isHidden())) {
            cards << child;
        }
    }
    std::stable_sort(cards.begin(), cards.end(), [](const QWidget* a, const QWidget* b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    return cards;
}

// A card's controls that take the keyboard, in focus-chain order.
QList<QWidget*> controlsOf(QWidget* card)
{
    QList<QWidget*> controls;
    for (QWidget* w = card->nextInFocusChain(); w && w != card; w = w->nextInFocusChain()) {
        if (card->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus)) {
            controls << w;
        }
    }
    return controls;
}

QString textOf(const QWidget* control)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        return button->text() + QLatin1Char('\n') + button->toolTip();
    }
    return control->accessibleName();
}

}  // namespace

FocusKeeper::FocusKeeper(QObject* parent) : QObject(parent) {}

FocusKeeper& FocusKeeper::instance()
{
    // One for the application, owned by it: there is one keyboard focus.
    static QPointer<FocusKeeper> keeper;
    if (!keeper) {
        keeper = new FocusKeeper(qApp);
    }
    return *keeper;
}

bool FocusKeeper::holdFocus(QWidget* root)
{
    // The window's own record of its focus: the walk runs also while the window is inactive.
    QWidget* focused = root ? root->window()->focusWidget() : nullptr;
    if (!focused || focused == root || !root->isAncestorOf(focused) || usable(focused)) {
        return false;
    }
    QWidget* holder = focused->parentWidget();
    while (holder != root && !usable(holder)) {
        holder = holder->parentWidget();
    }
    if (!usable(holder)) {
        return false;
    }
    instance().park(focused, holder);
    return true;
}

void FocusKeeper::markCard(QWidget* card, const QString& key)
{
    const QVariant was = card->property(kCardKey);
    if (was.isValid() && was.toString() != key) {
        instance().cardRefilled(card);
    }
    card->setProperty(kCardKey, key);
}

void FocusKeeper::cardRefilled(QWidget* card)
{
    // A kept card that now shows another item is gone for its item's control: the keyboard
    // follows the item, as from a card made anew.
    if (m_control && card->isAncestorOf(m_control)) {
        m_control->removeEventFilter(this);
        disconnect(m_control, &QObject::destroyed, this, nullptr);
        m_control = nullptr;
        if (m_place) {
            seekLater();
        } else {
            forget();
        }
        return;
    }
    QWidget* focused = card->window()->focusWidget();
    if (focused && card->isAncestorOf(focused) && waitOnList(*cardPlaceOf(focused))) {
        // Once the other cards have their items too.
        seekLater();
    }
}

std::optional<FocusKeeper::CardPlace> FocusKeeper::cardPlaceOf(QWidget* control)
{
    QWidget* card = control ? cardAround(control) : nullptr;
    if (!card) {
        return std::nullopt;
    }
    // Old cards are hidden one by one on their way out and the new ones are not made yet:
    // the place counts them all.
    return CardPlace{card->parentWidget(),
                     card->property(kCardKey).toString(),
                     cardsOf(card->parentWidget(), true).indexOf(card),
                     controlsOf(card).indexOf(control),
                     textOf(control),
                     control->mapTo(card->parentWidget(), control->rect().center())};
}

void FocusKeeper::handOn(const CardPlace& place)
{
    if (instance().waitOnList(place)) {
        instance().seekSuccessor();
    }
}

bool FocusKeeper::waitOnList(const CardPlace& place)
{
    QWidget* holder = place.list;
    while (holder && !holder->isWindow() && !usable(holder)) {
        holder = holder->parentWidget();
    }
    if (!holder || !usable(holder)) {
        return false;
    }
    // The list's nearest usable ancestor waits for it as for a parked control.
    forget();
    m_place = place;
    m_holder = holder;
    holder->installEventFilter(this);
    holder->setFocus(Qt::OtherFocusReason);
    return true;
}

void FocusKeeper::seekLater()
{
    if (!m_seeking) {
        m_seeking = true;
        QTimer::singleShot(0, this, &FocusKeeper::seekSuccessor);
    }
}

void FocusKeeper::park(QWidget* focused, QWidget* holder)
{
    // A holder that became unusable in turn passes the wait on; the control stays the user's.
    if (focused != m_holder || !m_control) {
        forget();
        m_control = focused;
        m_control->installEventFilter(this);
        m_place = cardPlaceOf(focused);
        if (m_place) {
            connect(focused, &QObject::destroyed, this, [this] {
                if (m_place) {
                    seekLater();
                }
            });
        }
    }
    if (m_holder) {
        m_holder->removeEventFilter(this);
    }
    m_holder = holder;
    m_holder->installEventFilter(this);
    holder->setFocus(Qt::OtherFocusReason);
}

void FocusKeeper::forget()
{
    if (m_control) {
        m_control->removeEventFilter(this);
        disconnect(m_control, &QObject::destroyed, this, nullptr);
    }
    if (m_holder) {
        m_holder->removeEventFilter(this);
    }
    if (m_place && m_place->list) {
        m_place->list->removeEventFilter(this);
    }
    m_control = nullptr;
    m_holder = nullptr;
    m_place.reset();
}

void FocusKeeper::seekSuccessor()
{
    m_seeking = false;
    if (!m_place || m_control) {
        return;
    }
    QWidget* list = m_place->list;
    // The user has put the focus elsewhere meanwhile, or the list went with its page.
    if (!list || !holdsFocus(m_holder)) {
        forget();
        return;
    }
    if (!list->isVisible()) {
        // The list is being read again (a loading page in its place): its cards come later.
        list->installEventFilter(this);
        return;
    }
    const QList<QWidget*> cards = cardsOf(list, false);
    QWidget* target = nullptr;
    if (cards.isEmpty()) {
        // No card left: the list itself, where it takes the keyboard.
        for (QWidget* w = list; w && !w->isWindow(); w = w->parentWidget()) {
            if (qobject_cast<QAbstractScrollArea*>(w) && (w->focusPolicy() & Qt::TabFocus)) {
                target = w;
                break;
            }
        }
    } else {
        const auto itsCard = std::find_if(cards.cbegin(), cards.cend(), [this](const QWidget* card) {
            return card->property(kCardKey).toString() == m_place->key;
        });
        QWidget* card =
            itsCard != cards.cend() ? *itsCard : cards.at(qBound<qsizetype>(0, m_place->card, cards.size() - 1));
        // The same control, else the one at its place; of those in view (the page does not
        // scroll for it) when the card shows any, else the one in view nearest the old place.
        QList<QWidget*> controls = controlsOf(card);
        QList<QWidget*> inView;
        std::copy_if(controls.cbegin(), controls.cend(), std::back_inserter(inView),
                     [](const QWidget* c) { return usable(c) && !c->visibleRegion().isEmpty(); });
        QWidget* same = nullptr;
        const auto alike = std::find_if(controls.cbegin(), controls.cend(),
                                        [this](const QWidget* c) { return textOf(c) == m_place->text; });
        if (alike != controls.cend()) {
            same = *alike;
        } else if (m_place->control >= 0 && m_place->control < controls.size()) {
            same = controls.at(m_place->control);
        }
        if (same && (inView.isEmpty() || inView.contains(same))) {
            target = same;
        } else if (!inView.isEmpty()) {
            const QPoint at = m_place->at;
            target = *std::min_element(inView.cbegin(), inView.cend(), [list, at](const QWidget* a, const QWidget* b) {
                return (a->mapTo(list, a->rect().center()) - at).manhattanLength() <
                       (b->mapTo(list, b->rect().center()) - at).manhattanLength();
            });
        } else if (!controls.isEmpty()) {
            target = controls.first();
        }
    }
    forget();
    if (target && usable(target)) {
        target->setFocus(Qt::OtherFocusReason);
    }
}

bool FocusKeeper::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // A list read again shows its new cards.
    if (m_place && watched == m_place->list && (type == QEvent::Show || type == QEvent::ChildPolished)) {
        seekLater();
    }
    const bool controlBack = watched == m_control && (type == QEvent::EnabledChange || type == QEvent::Show);
    // The holder gets the focus back from a dialog that opened meanwhile.
    const bool holderBack = watched == m_holder && type == QEvent::FocusIn;
    if ((controlBack || holderBack) && m_control && usable(m_control) && holdsFocus(m_holder)) {
        QPointer<QWidget> control = m_control;
        QPointer<QWidget> holder = m_holder;
        forget();
        if (holderBack) {
            // Not from inside the holder's own focus change.
            QTimer::singleShot(0, control, [control, holder] {
                if (control && usable(control) && holdsFocus(holder)) {
                    control->setFocus(Qt::OtherFocusReason);
                }
            });
        } else {
            control->setFocus(Qt::OtherFocusReason);
        }
    }
    return QObject::eventFilter(watched, event);
}
