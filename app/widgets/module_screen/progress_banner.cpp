/*
 * Shows a run's progress in one of two layouts, chosen for good in the constructor. set() takes
 * the whole state at each call and derives every widget from it, keeping nothing of the state
 * before. The text getters read the widgets back, so they tell what is displayed rather than what
 * was passed in.
 */
#include "widgets/module_screen/progress_banner.h"
#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "widgets/paragraph_label.h"
#include "widgets/spinner.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <cmath>

namespace {
// Steps of a bar with a known value: a progress of 0.5 stands at 500 of 1000.
constexpr int kBarRange = 1000;
}

ProgressBanner::ProgressBanner(Form form, QWidget* parent) : QWidget(parent), m_form(form)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    m_status = new ParagraphLabel(this);
    CorvantaTheme::setTextRole(m_status, CorvantaTheme::TextRole::Muted);
    if (form == Form::Bar) {
        column->addWidget(m_bar);
        column->addWidget(m_status);
        // Spinner, check icon and percentage stay null in the Bar form, so code for both forms
        // must test them before use.
        return;
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_spinner = new Spinner(16, 2, CorvantaTheme::primary(), this);
    m_spinner->setFixedSize(16, 16);
    m_check = new QLabel(this);
    m_check->setPixmap(MaterialIcons::pixmap(mi::check_circle, CorvantaTheme::primary(), 18));
    m_check->setFixedSize(18, 18);
    m_check->setScaledContents(true);
    m_percent = new QLabel(this);
    CorvantaTheme::setTextRole(m_percent, CorvantaTheme::TextRole::Strong);
    CorvantaTheme::setTextRole(m_status, CorvantaTheme::TextRole::Plain);
    row->addWidget(m_spinner);
    row->addWidget(m_check);
    row->addWidget(m_status, 1);
    row->addWidget(m_percent);
    column->addLayout(row);
    column->addWidget(m_bar);
}

void ProgressBanner::set(bool busy, const std::optional<QString>& status, const std::optional<double>& progress)
{
    const auto show = [this](std::optional<double> value) {
        if (!value) {
            // An empty range of 0 to 0 is how QProgressBar is told to show a moving bar without a
            // value.
            m_bar->setRange(0, 0);
            return;
        }
        m_bar->setRange(0, kBarRange);
        // Clamped before scaling, so 0.456 gives 456 and 1.3 gives 1000 rather than a value
        // outside the range, which the bar would ignore.
        m_bar->setValue(int(std::lround(std::clamp(*value, 0.0, 1.0) * kBarRange)));
    };
    if (m_form == Form::Bar) {
        if (busy) {
            show(progress);
        } else {
            // An idle bar with a progress of 0.5 or none moves; only exactly 1.0 fills it.
            show(progress == 1.0 ? std::optional<double>(1.0) : std::nullopt);
        }
        m_status->setText(status.value_or(QString()));
        m_status->setVisible(status.has_value());
        return;
    }
    m_spinner->setVisible(busy);
    m_check->setVisible(!busy);
    m_status->setText(status ? *status : (busy ? QStringLiteral("处理中…") : QStringLiteral("完成")));
    // Needs both: an idle row hides the percentage even when a progress is still set. While busy,
    // 0.456 reads "46%".
    const bool percent = busy && progress;
    m_percent->setVisible(percent);
    m_percent->setText(percent ? QStringLiteral("%1%").arg(std::lround(std::clamp(*progress, 0.0, 1.0) * 100))
                               : QString());
    m_bar->setVisible(busy);
    show(progress);
}

// isVisibleTo() leaves out whether the banner itself is on screen, so the text can be read while
// the banner or its page is hidden.
QString ProgressBanner::statusText() const { return m_status->isVisibleTo(this) ? m_status->text() : QString(); }

QString ProgressBanner::percentText() const
{
    return m_percent && m_percent->isVisibleTo(this) ? m_percent->text() : QString();
}

// A maximum of 0 is set only for an unknown progress; a known one sets kBarRange.
bool ProgressBanner::barMoving() const { return m_bar->maximum() == 0; }
