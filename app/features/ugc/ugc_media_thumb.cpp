/*
 * Draws a labelled thumbnail that calls one callback when tapped, with a play icon over it for
 * videos. The picture and the veil lie inside a fixed frame and let mouse events through, so the
 * frame alone receives clicks. An event filter on the frame turns a left release into tap().
 * setPicture() can be called repeatedly and keeps the veil's look in step with whether there is a
 * picture.
 */
#include "features/ugc/ugc_media_thumb.h"

#include "theme/keyboard_access.h"
#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "widgets/prefer_local_image.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// The poster's veil: 45 % black over a frame, the play icon at the centre.
class PlayVeil : public QWidget {
public:
    using QWidget::QWidget;
    // A plain field: whoever changes it must call update() to get a repaint.
    bool withFrame = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 10, 10);
        painter.setClipPath(clip);
        // Alpha 115 of 255 is about 0.45, so the picture shines through. Without a frame the fill
        // is opaque.
        painter.fillRect(rect(), withFrame ? QColor(0, 0, 0, 115) : QColor(0x37, 0x41, 0x51));
        painter.setFont(MaterialIcons::font(40));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, MaterialIcons::glyph(mi::play_circle));
    }
};

}  // namespace

UgcMediaThumb::UgcMediaThumb(const QString& label, Kind kind, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_onTap(std::move(onTap))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_label = new QLabel(label, this);
    m_label->setFont(CorvantaTheme::font(12, QFont::DemiBold));
    CorvantaTheme::setTextRole(m_label, CorvantaTheme::TextRole::Muted);
    column->addWidget(m_label);
    m_frame = new QWidget(this);
    // The extra 2 pixels leave a 1-pixel edge on each side; the picture and the veil therefore
    // start at (1, 1).
    m_frame->setFixedSize(kWidth + 2, kHeight + 2);
    m_frame->setObjectName(QStringLiteral("cvUgcThumbFrame"));
    m_frame->setAttribute(Qt::WA_StyledBackground);
    m_frame->setCursor(Qt::PointingHandCursor);
    KeyboardAccess::markTappable(m_frame);
    m_frame->installEventFilter(this);
    m_picture = new PreferLocalImage(QSize(kWidth, kHeight), m_frame);
    m_picture->move(1, 1);
    m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_kind == Kind::Video) {
        // Created after the picture, so it is stacked above it.
        auto* veil = new PlayVeil(m_frame);
        veil->setGeometry(1, 1, kWidth, kHeight);
        veil->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_veil = veil;
    }
    column->addWidget(m_frame);
}

void UgcMediaThumb::setPicture(const std::optional<QString>& localPath, const std::optional<QString>& networkUrl)
{
    m_picture->setSource(localPath, networkUrl);
    // m_veil is null for kinds other than video; the cast keeps it null and the block is skipped.
    if (auto* veil = static_cast<PlayVeil*>(m_veil)) {
        // Read after setSource(), so it reflects the new source and not the previous one.
        const bool withFrame = !m_picture->source().isEmpty();
        if (veil->withFrame != withFrame) {
            veil->withFrame = withFrame;
            veil->update();
        }
    }
}

QString UgcMediaThumb::label() const { return m_label->text(); }

void UgcMediaThumb::tap()
{
    if (m_onTap) {
        m_onTap();
    }
}

bool UgcMediaThumb::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_frame && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A release can arrive after the pointer was dragged off the frame; the position check
        // lets the user cancel a tap that way.
        if (mouse->button() == Qt::LeftButton && m_frame->rect().contains(mouse->position().toPoint())) {
            tap();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
