#pragma once

#include "features/history/history_entry.h"
#include "widgets/card_frame.h"

class ElidedLabel;
class HistoryThumb;
class IconButton;
class QLabel;
class QPushButton;

// One record of the history list. The screen keeps eight of them and gives each the entry
// of its place on the shown page; an unchanged entry leaves the card as it is.
class HistoryCard : public CardFrame {
    Q_OBJECT

public:
    explicit HistoryCard(QWidget* parent = nullptr);
    Q_DISABLE_COPY(HistoryCard)

    void setEntry(const HistoryEntry& entry);
    const HistoryEntry& entry() const { return m_entry; }
    // While a duplication runs: pin, duplicate and delete are off; opening stays.
    void setBusy(bool busy);

    HistoryThumb* thumb() const { return m_thumb; }
    QPushButton* openButton() const { return m_open; }
    IconButton* pinButton() const { return m_pin; }
    IconButton* duplicateButton() const { return m_duplicate; }
    IconButton* deleteButton() const { return m_delete; }
    QString titleText() const;
    QString subLineText() const;
    QString timeText() const;

Q_SIGNALS:
    void openRequested();
    void pinRequested();
    void duplicateRequested();
    void deleteRequested();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static Style styleFor(bool pinned);

    HistoryEntry m_entry;
    HistoryThumb* m_thumb = nullptr;
    QLabel* m_pinSign = nullptr;
    ElidedLabel* m_title = nullptr;
    ElidedLabel* m_subLine = nullptr;
    QLabel* m_time = nullptr;
    QPushButton* m_open = nullptr;
    IconButton* m_pin = nullptr;
    IconButton* m_duplicate = nullptr;
    IconButton* m_delete = nullptr;
};
