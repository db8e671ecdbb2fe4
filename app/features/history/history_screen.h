#pragma once

#include "features/history/history_entry.h"
#include "features/history/history_filter.h"
#include "widgets/screen_context.h"

#include <QList>
#include <QWidget>

#include <QCoroTask>

class ChoiceChipRow;
class QAction;
class HistoryCard;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class OverlappingColumn;
class QVBoxLayout;
class IconButton;
class StagedBuild;

// "/history": every task record of the signed-in user, pinned and newest first, eight to a
// page, with search, module and time filters, and per record open, pin, duplicate and
// delete; a button makes a new UGC task. Every change goes through the store and is
// followed by a fresh listing. Listing and filtering run off the UI thread.
class HistoryScreen : public QWidget {
    Q_OBJECT

public:
    explicit HistoryScreen(const ScreenContext& context, QWidget* parent = nullptr);
    Q_DISABLE_COPY(HistoryScreen)

    // True until the list shows a listing's result.
    bool isLoading() const { return m_loading || !m_body; }
    bool isBusy() const { return m_busy; }
    const QList<HistoryEntry>& records() const { return m_entries; }
    // Positions in records() of the records that pass the filters.
    const QList<int>& passing() const { return m_passing; }
    int shownPage() const;
    // The cards of the shown page, in order (hidden cards left out).
    QList<HistoryCard*> shownCards() const;
    QLineEdit* searchField() const { return m_search; }
    QLabel* statusLabel() const { return m_status; }

Q_SIGNALS:
    // A listing or a filtering finished and the view shows its result.
    void shown();

private:
    void buildFilters();
    void buildList();
    std::optional<QString> email() const;
    QCoro::Task<> reload();
    QCoro::Task<> refilter();
    void setPage(int page);
    void filtersChanged();
    void reset();
    void refresh();
    void addCard();

    // Awaits a change of the store, then lists again; a failure keeps the list quietly.
    QCoro::Task<> changeThenReload(QCoro::Task<> change);
    QCoro::Task<> openItem(HistoryEntry entry);
    QCoro::Task<> togglePin(HistoryEntry entry);
    QCoro::Task<> duplicate(HistoryEntry entry);
    QCoro::Task<> remove(HistoryEntry entry);
    QCoro::Task<> newUgc();
    void start(QCoro::Task<> task);

    ScreenContext m_context;
    HistoryFilter m_filter;
    bool m_loading = true;
    bool m_busy = false;
    QList<HistoryEntry> m_entries;
    QList<int> m_passing;
    int m_pinnedCount = 0;
    int m_page = 0;
    quint64 m_filterGeneration = 0;
    quint64 m_listGeneration = 0;

    StagedBuild* m_build = nullptr;
    QVBoxLayout* m_column = nullptr;
    QLineEdit* m_search = nullptr;
    QAction* m_clear = nullptr;
    ChoiceChipRow* m_moduleChips = nullptr;
    ChoiceChipRow* m_timeChips = nullptr;
    QLabel* m_status = nullptr;
    QStackedWidget* m_body = nullptr;
    QLabel* m_emptyText = nullptr;
    QList<HistoryCard*> m_cards;
    OverlappingColumn* m_list = nullptr;
    IconButton* m_previous = nullptr;
    IconButton* m_next = nullptr;
    QLabel* m_counter = nullptr;
};
