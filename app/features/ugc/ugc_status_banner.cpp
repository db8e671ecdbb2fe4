/*
 * Draws the studio's status line as a tinted, rounded box and fades it while work runs. New
 * content comes in through set(), which settles visibility, icon and pulse together. A running
 * pulse feeds setPulseOpacity(), which turns time into an opacity; setOpacity() stores that value,
 * recolours text and spinner and asks for a repaint, and the paint scales its tint by the stored
 * value.
 */
#include "features/ugc/ugc_status_banner.h"

#include "theme/corvanta_theme.h"
#include "theme/material_glyphs.h"
#include "theme/material_icons.h"
#include "widgets/paragraph_label.h"
#include "widgets/spinner.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

UgcStatusBanner::UgcStatusBanner(QWidget* parent) : QWidget(parent)
{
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
    row->addWidget(m_text, 1);
    // Recolours m_text and m_spinner, so it has to come after both are built.
    setOpacity(1.0);

    // Forward then back: 0.55 to 1.0 in 900 ms and back in 900 ms.
    m_pulse.setDuration(1800);
    m_pulse.setStartValue(0.0);
    m_pulse.setEndValue(1.0);
    m_pulse.setLoopCount(-1);
    connect(&m_pulse, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setPulseOpacity(value.toDouble()); });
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
    // A new status in the middle of a pulse does not restart it, so the fade runs on without a
    // jump.
    if (pulse && m_pulse.state() != QAbstractAnimation::Running) {
        m_pulse.start();
        // The animation reports its first value only once it changes.
        setPulseOpacity(m_pulse.currentValue().toDouble());
    } else if (!pulse && m_pulse.state() == QAbstractAnimation::Running) {
        // stop() leaves the last pulse value on the banner, so full opacity is set by hand.
        m_pulse.stop();
        setOpacity(1.0);
    }
}

// Visibility is asked relative to the parent, so the answer also holds in a window that is not on
// screen yet.
QString UgcStatusBanner::text() const { return isVisibleTo(parentWidget()) ? m_text->text() : QString(); }

bool UgcStatusBanner::isPulsing() const { return m_pulse.state() == QAbstractAnimation::Running; }

void UgcStatusBanner::setPulseOpacity(double t)
{
    // A triangle wave: t = 0.25 and t = 0.75 both give wave 0.5 and opacity 0.775, while t = 0.5
    // gives 1.0.
    const double wave = t < 0.5 ? t * 2 : (1 - t) * 2;
    setOpacity(0.55 + 0.45 * wave);
}

void UgcStatusBanner::setOpacity(double opacity)
{
    m_opacity = opacity;
    // The check mark only shows when the banner does not pulse, so it keeps its own pixmap.
    const QColor accent = CorvantaTheme::withOpacity(CorvantaTheme::primary(), opacity);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, accent);
    m_text->setPalette(palette);
    m_spinner->setColor(accent);
    update();
}

void UgcStatusBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(CorvantaTheme::withOpacity(CorvantaTheme::primary(), 0.25 * m_opacity), 1));
    p.setBrush(CorvantaTheme::withOpacity(CorvantaTheme::primary(), 0.08 * m_opacity));
    // The pen is centred on the path, so half a pixel inwards the 1 px outline covers whole pixels
    // and is not cut at the edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
}
