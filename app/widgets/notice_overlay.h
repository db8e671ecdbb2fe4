#pragma once

#include <QLabel>
#include <QTimer>

#include "widgets/screen_context.h"

// The transient notice of a window: one dark floating line near the bottom that hides
// itself after a while. A new notice replaces the one showing.
class NoticeOverlay : public QLabel {
    Q_OBJECT

public:
    // Shows `text` over `context`'s window for `durationMs`.
    static void show(QWidget* context, const QString& text, int durationMs = 4000);
    // The window's notice while one shows, else null.
    static NoticeOverlay* current(const QWidget* context);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit NoticeOverlay(QWidget* window);
    Q_DISABLE_COPY(NoticeOverlay)
    void place();

    QTimer m_timer;
};

// The notice call the screens use.
inline void showNotice(QWidget* context, const QString& text, int durationMs = 4000)
{
    NoticeOverlay::show(context, text, durationMs);
}

inline void showNotice(const ScreenContext& context, const QString& text, int durationMs = 4000)
{
    Q_ASSERT(context.host);
    NoticeOverlay::show(context.host, text, durationMs);
}
