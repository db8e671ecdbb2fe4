#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;

// Keeps the keyboard where the user left it while the control they used is busy.
//
// Qt hands the focus of a control that becomes disabled or hidden to the next control of
// the focus chain, and every scroll area on the way scrolls the page to it: a click on a
// button that disables itself while its work runs would put the caret in another field,
// further down the page. The widgets where those focus walks end (the app's root view, a
// dialog) ask `holdFocus` first. The focus then waits on the control's nearest usable
// ancestor, where keys do nothing, and the walk stops before any scroll area follows it;
// once the control is usable again the focus goes back to it, unless the user has put the
// focus elsewhere meanwhile.
//
// Screens make their cards (results, steps, entries) anew after a change. A control of a
// marked card that goes with its card hands the focus on to the same control of the new card
// for the same item; when the item is gone, to the card now nearest its place; when no card
// is left, to the list. The page does not scroll for it.
class FocusKeeper : public QObject {
    Q_OBJECT

public:
    Q_DISABLE_COPY(FocusKeeper)

    // For the focus walk of `root` (its focusNextPrevChild): when the focus sits on a
    // control inside `root` that is no longer usable, parks it and gives true, and the walk
    // must end there, reporting that it moved nothing (false). False for a walk the user
    // asked for (Tab).
    static bool holdFocus(QWidget* root);

    // Marks `card` as the card of one item of a list, under a key that stays with the item
    // (its id) while the screen makes the card again. A screen that keeps its cards and gives
    // them other items marks them again; a control of a card given another item hands the
    // focus on as one that went with its card.
    static void markCard(QWidget* card, const QString& key);

    // Where a control stands among the cards of its list.
    struct CardPlace {
        QPointer<QWidget> list;
        QString key;
        qsizetype card = -1;     // the card's place among the list's cards
        qsizetype control = -1;  // the control's place among the card's tab stops
        QString text;
        QPoint at;  // the control's middle in the list
    };
    // The place of a control of a marked card; none for any other control.
    static std::optional<CardPlace> cardPlaceOf(QWidget* control);
    // The control of `place` went with its card while another widget had the keyboard (a
    // dialog over it): the keyboard goes to its successor.
    static void handOn(const CardPlace& place);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FocusKeeper(QObject* parent);
    static FocusKeeper& instance();

    void park(QWidget* focused, QWidget* holder);
    void forget();
    void cardRefilled(QWidget* card);
    // The list's nearest usable ancestor takes the keyboard until the successor is found;
    // false when none can.
    bool waitOnList(const CardPlace& place);
    void seekLater();
    // The control went with its card: on to its successor, once the list has its new cards.
    void seekSuccessor();

    QPointer<QWidget> m_control;
    QPointer<QWidget> m_holder;
    std::optional<CardPlace> m_place;
    bool m_seeking = false;
};
