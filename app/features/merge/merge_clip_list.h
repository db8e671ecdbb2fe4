#pragma once

#include <QList>
#include <QPoint>
#include <QStringList>
#include <QWidget>

class QScrollArea;
class QTimer;
class QVBoxLayout;
class ElidedLabel;
class QToolButton;

// The merge screen's clips in order: a row per clip with a drag handle (a drag starts only
// there), "第 n 段 · " + the file's base name, the full path under it, and the preview and
// remove buttons. A drag is reported as the clip's old position and the position it ends
// at in the list after the move. While dragging, a line shows where the clip will land,
// and the list scrolls when the pointer is held near the top or bottom of its view. While
// busy (a merge runs) no drag starts, and one under way ends; so does a drag whose mouse is
// taken elsewhere (another window, a popup), which then moves nothing.
class MergeClipList : public QWidget {
    Q_OBJECT

public:
    explicit MergeClipList(QWidget* parent = nullptr);
    Q_DISABLE_COPY(MergeClipList)

    void set(const QStringList& paths, bool busy);

    int count() const { return m_rows.size(); }
    QWidget* handle(int index) const;
    QString rowTitle(int index) const;
    QToolButton* previewButton(int index) const;
    QToolButton* removeButton(int index) const;

    static QString titleFor(int index, const QString& path);

    // Where the dragged clip would land now; -1 when no drag is under way.
    int dropTarget() const { return m_dropTarget; }
    QWidget* dropIndicator() const { return m_indicator; }
    // The pointer is held at the view's edge and the list scrolls on its own.
    bool isScrollingAtEdge() const;

Q_SIGNALS:
    void moved(int from, int to);
    void previewRequested(int index);
    void removeRequested(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        QWidget* row;
        QWidget* handle;
        ElidedLabel* title;
        QToolButton* preview;
        QToolButton* remove;
    };
    // Where the row stands in the list.
    QRect rowRect(int index) const;
    int targetFor(int from, int y) const;
    // The pointer of the drag is at `global`: update the landing line and the edge scroll.
    void dragTo(const QPoint& global);
    void placeIndicator(int target);
    void endDrag();
    // The drag's mouse has gone to a popup or another widget's grab.
    bool dragLostTheMouse() const;
    void scrollAtEdge();
    QScrollArea* scrollArea() const;

    QStringList m_paths;
    bool m_busy = false;
    QList<Row> m_rows;
    QWidget* m_box = nullptr;  // holds the rows
    QVBoxLayout* m_layout = nullptr;
    int m_dragFrom = -1;
    int m_dropTarget = -1;
    QPoint m_dragGlobal;
    int m_edgeStep = 0;
    QWidget* m_indicator = nullptr;
    QTimer* m_edgeScroll = nullptr;
};
