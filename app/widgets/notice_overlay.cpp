/*
 * Keeps at most one notice label per host, found again by its object name among the host's direct
 * children. Showing a text reuses or creates that label, places it, raises it and starts a
 * single-shot timer that hides it. An event filter on the host places it again on each resize.
 */
#include "widgets/notice_overlay.h"

#include "theme/corvanta_theme.h"

#include <QEvent>

namespace {
constexpr const char* kName = "cvNotice";
}

NoticeOverlay::NoticeOverlay(QWidget* host) : QLabel(host)
{
    setObjectName(QString::fromLatin1(kName));
    setWordWrap(true);
    setFont(CorvantaTheme::font(14, QFont::DemiBold));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
    host->installEventFilter(this);
}

void NoticeOverlay::show(QWidget* host, const QString& text, int durationMs)
{
    Q_ASSERT(host);
    if (!host) {
        return;
    }
    auto* notice = host->findChild<NoticeOverlay*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly);
    if (!notice) {
        notice = new NoticeOverlay(host);
    }
    notice->setText(text);
    notice->place();
    // Qualified because the static show() of this class hides the one inherited from QWidget.
    notice->QLabel::show();
    notice->raise();
    // Starting a running timer again gives the new text its full duration, not the rest of the old
    // one's.
    notice->m_timer.start(durationMs);
}

NoticeOverlay* NoticeOverlay::current(const QWidget* host)
{
    if (!host) {
        return nullptr;
    }
    auto* notice = host->findChild<NoticeOverlay*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly);
    return notice && notice->isVisible() ? notice : nullptr;
}

void NoticeOverlay::place()
{
    const QWidget* window = parentWidget();
    // A host 1000 wide gives a label 560 wide at x = 220; one 400 wide gives 352, with 24 free on
    // each side.
    const int width = qMin(560, window->width() - 48);
    // The style sheet's padding counts only once the label is polished; the first notice of
    // a run would be measured without it.
    ensurePolished();
    const int height = heightForWidth(width);
    setGeometry((window->width() - width) / 2, window->height() - height - 24, width, height);
}

bool NoticeOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    return QLabel::eventFilter(watched, event);
}
