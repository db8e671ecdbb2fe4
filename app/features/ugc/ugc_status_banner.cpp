#include "features/ugc/ugc_status_banner.h"

#include "theme/corvanta_theme.h"
#include "theme/material_glyphs.h"
#include "theme/material_icons.h"
#include "widgets/paragraph_label.h"
#include "widgets/spinner.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QLabel>

UgcStatusBanner::UgcStatusBanner(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cvUgcBanner"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#cvUgcBanner { background: %1; border: 1px solid %2; border-radius: 12px; }")
                      .arg(CorvantaTheme::css(CorvantaTheme::withOpacity(CorvantaTheme::primary(), 0.08)),
                           CorvantaTheme::css(CorvantaTheme::withOpacity(CorvantaTheme::primary(), 0.25))));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    m_spinner = new Spinner(16, 2, CorvantaTheme::primary(), this);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_check = new QLabel(this);
    m_check->setPixmap(MaterialIcons::pixmap(mi::check_circle, CorvantaTheme::primary(), 18));
    row->addWidget(m_check, 0, Qt::AlignVCenter);
    m_text = new ParagraphLabel(this);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setFont(CorvantaTheme::font(13, QFont::Bold));
    m_text->setStyleSheet(QStringLiteral("color: %1;").arg(CorvantaTheme::css(CorvantaTheme::primary())));
    row->addWidget(m_text, 1);

    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(1.0);
    m_opacity->setEnabled(false);
    setGraphicsEffect(m_opacity);
    // Forward then back: 0.55 to 1.0 in 900 ms and back in 900 ms.
    m_pulse.setDuration(1800);
    m_pulse.setStartValue(0.0);
    m_pulse.setEndValue(1.0);
    m_pulse.setLoopCount(-1);
    connect(&m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        const double wave = t < 0.5 ? t * 2 : (1 - t) * 2;
        m_opacity->setOpacity(0.55 + 0.45 * wave);
    });
    hide();
}

void UgcStatusBanner::set(const std::optional<QString>& status, bool busy)
{
    setVisible(status.has_value());
    if (status && m_text->text() != *status) {
        m_text->setText(*status);
    }
    m_busy = busy;
    m_spinner->setVisible(busy);
    m_check->setVisible(!busy);
    const bool pulse = busy && status.has_value();
    if (pulse && m_pulse.state() != QAbstractAnimation::Running) {
        m_opacity->setEnabled(true);
        m_pulse.start();
    } else if (!pulse && m_pulse.state() == QAbstractAnimation::Running) {
        m_pulse.stop();
        m_opacity->setOpacity(1.0);
        m_opacity->setEnabled(false);
    }
}

QString UgcStatusBanner::text() const { return isVisibleTo(parentWidget()) ? m_text->text() : QString(); }

bool UgcStatusBanner::isPulsing() const { return m_pulse.state() == QAbstractAnimation::Running; }
