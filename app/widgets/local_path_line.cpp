/*
 * Lays out a label and a text button, and cuts the label's text to the width it has. The uncut
 * text stays in m_text, and refresh() derives the shown text from it at construction and after a
 * resize. A click runs open() as a task, which reveals m_path without the prefix and turns a
 * failure into a notice.
 */
#include "widgets/local_path_line.h"

#include "core/failures.h"
#include "services/path_revealer.h"
#include "theme/corvanta_theme.h"
#include "widgets/notice_overlay.h"
#include "widgets/task_starter.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

LocalPathLine::LocalPathLine(const ScreenContext& context, const QString& path, const std::optional<QString>& prefix,
                             qreal fontSize, QWidget* parent)
    : QWidget(parent), m_context(context), m_path(path), m_text(prefix.value_or(QString()) + path)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_label = new QLabel(this);
    m_label->setFont(CorvantaTheme::font(fontSize));
    CorvantaTheme::setTextRole(m_label, CorvantaTheme::TextRole::Muted);
    // The Ignored width policy keeps a long path from widening the row; the label takes what the
    // button leaves, and refresh() elides to that.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_label->setToolTip(m_text);
    row->addWidget(m_label, 1, Qt::AlignTop);
    m_open = new QPushButton(QStringLiteral("打开路径"), this);
    CorvantaTheme::setRole(m_open, CorvantaTheme::Role::Text);
    m_open->setFont(CorvantaTheme::font(fontSize, QFont::Bold));
    m_open->setObjectName(QStringLiteral("cvOpenPath"));
    m_open->setCursor(Qt::PointingHandCursor);
    connect(m_open, &QPushButton::clicked, this, [this] { startTask(this, m_context, open()); });
    row->addWidget(m_open, 0, Qt::AlignTop);
    refresh();
}

void LocalPathLine::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void LocalPathLine::refresh()
{
    const int width = qMax(0, m_label->width());
    // Eliding starts from m_text and not from the label's present text, so a widened row gets its
    // cut characters back.
    m_label->setText(m_label->fontMetrics().elidedText(m_text, Qt::ElideRight, width));
}

QCoro::Task<> LocalPathLine::open()
{
    // The widget may be destroyed during the await, so the path is copied first and the handler
    // reaches members through self alone.
    QPointer<LocalPathLine> self(this);
    const QString path = m_path;
    try {
        co_await revealLocalPath(path);
    } catch (const std::exception& error) {
        if (self) {
            showNotice(self->m_context, QStringLiteral("无法打开路径：") + failureMessage(error));
        }
    }
}
