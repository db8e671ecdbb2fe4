#pragma once

#include <QLabel>
#include <QTimer>

#include "widgets/screen_context.h"

// The transient notice of the app's root view: one dark floating line near the bottom that
// hides itself after a while. A new notice replaces the one showing.
class NoticeOverlay : public QLabel {
    Q_OBJECT

public:
    // Shows `text` over `host` (the root view) for `durationMs`.
    static void show(QWidget* host, const QString& text, int durationMs = 4000);
    // The root view's notice while one shows, else null.
    static NoticeOverlay* current(const QWidget* host);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit NoticeOverlay(QWidget* host);
    Q_DISABLE_COPY(NoticeOverlay)
    void place();

    QTimer m_timer;
};

// The notice call the screens use.
inline void showNotice(const ScreenContext& context, const QString& text, int durationMs = 4000)
{
    Q_ASSERT(context.host);
    NoticeOverlay::show(context.host, text, durationMs);
}
