#include "widgets/notice_overlay.h"

#include "theme/corvanta_theme.h"

#include <QEvent>

namespace {
constexpr const char* kName = "cvNotice";
}

NoticeOverlay::NoticeOverlay(QWidget* window) : QLabel(window)
{
    setObjectName(QString::fromLatin1(kName));
    setWordWrap(true);
    setFont(CorvantaTheme::font(14, QFont::DemiBold));
    setStyleSheet(QStringLiteral("QLabel#cvNotice { background:%1; color:white; border-radius:12px; padding:14px 18px; }")
                      .arg(CorvantaTheme::css(CorvantaTheme::onSurface())));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
    window->installEventFilter(this);
}

void NoticeOverlay::show(QWidget* context, const QString& text, int durationMs)
{
    if (!context) {
        return;
    }
    QWidget* window = context->window();
    auto* notice = window->findChild<NoticeOverlay*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly);
    if (!notice) {
        notice = new NoticeOverlay(window);
    }
    notice->setText(text);
    notice->place();
    notice->QLabel::show();
    notice->raise();
    notice->m_timer.start(durationMs);
}

NoticeOverlay* NoticeOverlay::current(const QWidget* context)
{
    if (!context) {
        return nullptr;
    }
    auto* notice = context->window()->findChild<NoticeOverlay*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly);
    return notice && notice->isVisible() ? notice : nullptr;
}

void NoticeOverlay::place()
{
    const QWidget* window = parentWidget();
    const int width = qMin(560, window->width() - 48);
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
