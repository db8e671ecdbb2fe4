/*
 * Shows an error message with a cancel button below it, both derived from a stored message and a
 * cancelling flag. The constructor and set store these and then call refresh, which brings the
 * widgets in line. A click does not change the flag: it runs the callback, and the new state has
 * to come back through set.
 */
#include "widgets/stuck_job_actions.h"
#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "utils/api_errors.h"
#include "widgets/error_line.h"

#include <QBoxLayout>
#include <QPushButton>

StuckJobActions::StuckJobActions(const QString& message, std::function<void()> onCancelStuck, bool cancelling,
                                 QWidget* parent)
    : QWidget(parent), m_message(message), m_onCancelStuck(std::move(onCancelStuck)), m_cancelling(cancelling)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_label = new ErrorLine(this);
    column->addWidget(m_label);
    m_button = new QPushButton(this);
    CorvantaTheme::setRole(m_button, CorvantaTheme::Role::Outlined);
    m_button->setIcon(MaterialIcons::icon(mi::stop_circle, CorvantaTheme::onPrimaryContainer(), 18));
    m_button->setIconSize(QSize(18, 18));
    m_button->setCursor(Qt::PointingHandCursor);
    connect(m_button, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so without a callback the click does nothing.
        if (!m_cancelling && m_onCancelStuck) {
            m_onCancelStuck();
        }
    });
    column->addWidget(m_button, 0, Qt::AlignLeft);
    refresh();
}

void StuckJobActions::set(const QString& message, bool cancelling)
{
    m_message = message;
    m_cancelling = cancelling;
    refresh();
}

QPushButton* StuckJobActions::cancelButton() const { return m_button; }

void StuckJobActions::refresh()
{
    m_label->showError(m_message);
    const bool stuck = ApiErrors::looksStuck(m_message);
    // Visibility depends on the message alone: during a cancel the button stays in view, disabled
    // and with its progress text.
    m_button->setVisible(stuck);
    m_button->setEnabled(!m_cancelling);
    m_button->setText(m_cancelling ? QStringLiteral("正在取消…") : QStringLiteral("取消卡住的任务"));
}
