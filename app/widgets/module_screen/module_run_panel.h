#pragma once

#include "widgets/module_screen/progress_banner.h"

#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QObject;
class QPushButton;
class QVBoxLayout;
class StuckJobActions;

// The run part of a result-list module screen, under its inputs: the start button, the
// banner, the stuck-job line, the note shown while the list is empty, the results heading
// and the box of result cards. The widgets belong to the page; this only keeps them.
class ModuleRunPanel {
public:
    struct Texts {
        QString idle;  // the start button's text
        QString busy;  // its text while a run is under way
    };

    // Adds the parts to `column` (widgets on its page), then a stretch. The buttons' actions
    // are connected in `owner`'s context.
    void build(QVBoxLayout* column, QObject* owner, ProgressBanner::Form form, Texts texts,
               std::function<void()> onStart, std::function<void()> onCancelStuck);

    QPushButton* startButton() const { return m_start; }
    ProgressBanner* banner() const { return m_banner; }

    // The button, banner, error line and note follow the screen's state; the note only
    // while there are no results.
    void show(bool busy, const std::optional<QString>& status, const std::optional<double>& progress,
              const std::optional<QString>& error, const std::optional<QString>& note, int resultCount);
    // Whether the cards are to be made again: asked for, or made in another busy state.
    bool cardsStale(bool asked, bool busy) const { return asked || m_cardsEnabled != !busy; }
    // Empties the box (a card's own button may be the caller, so cards go later) and heads
    // it for `count` results; the box for the new cards, which are enabled unless busy.
    QVBoxLayout* clearCards(int count, bool busy);
    bool cardsEnabled() const { return m_cardsEnabled; }

private:
    Texts m_texts;
    bool m_cardsEnabled = true;
    QPushButton* m_start = nullptr;
    ProgressBanner* m_banner = nullptr;
    StuckJobActions* m_stuck = nullptr;
    QLabel* m_noteLabel = nullptr;
    QLabel* m_resultsHeading = nullptr;
    QVBoxLayout* m_resultsBox = nullptr;
};
