/*
 * Lets the user pick the first frame of another step from a scrolling list of tiles inside an
 * alert dialog. A clicked tile closes the surrounding overlay with its number, which comes back
 * through the same result as the dialog's own button. The chooser then translates that number into
 * the step index of the choice.
 */
#include "features/ugc/ugc_frame_choice_dialog.h"

#include "theme/keyboard_access.h"
#include "theme/corvanta_theme.h"
#include "widgets/alert_dialog.h"
#include "widgets/overlay_dialog.h"
#include "widgets/prefer_local_image.h"
#include "widgets/screen_context.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>

namespace {

// One candidate step; a click closes the dialog with its value.
class FrameTile : public QWidget {
public:
    FrameTile(const UgcFrameChoiceDialog::Choice& choice, int value, QWidget* parent) : QWidget(parent), m_value(value)
    {
        setCursor(Qt::PointingHandCursor);
        KeyboardAccess::markTappable(this);
        setObjectName(QStringLiteral("cvUgcFrameTile"));
        setAttribute(Qt::WA_StyledBackground);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(12);
        auto* picture = new PreferLocalImage(QSize(112, 148), this);
        picture->setSource(choice.localPath, choice.networkUrl);
        // Lets clicks on the picture go to the tile, which handles the release itself.
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(picture);
        auto* texts = new QVBoxLayout;
        auto* number = new QLabel(QStringLiteral("第 %1 段").arg(choice.stepIndex + 1), this);
        number->setFont(CorvantaTheme::font(14, QFont::Bold));
        texts->addWidget(number);
        auto* model = new QLabel(choice.modelLabel, this);
        CorvantaTheme::setTextRole(model, CorvantaTheme::TextRole::Muted);
        texts->addWidget(model);
        texts->addStretch(1);
        row->addLayout(texts, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A release outside the tile does nothing, so the user can back out of a press by dragging
        // away.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            if (OverlayDialog* dialog = OverlayDialog::of(this)) {
                dialog->closeWith(m_value);
            }
        }
    }

private:
    int m_value;
};

}  // namespace

// Returns the zero-based step index, or nothing when the user cancels. The choices are taken by
// value because they are read again after the await.
QCoro::Task<std::optional<int>> UgcFrameChoiceDialog::choose(const ScreenContext& context, QList<Choice> choices)
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumWidth(520);
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Action 0 is "取消"; tile k closes with 1 + k.
    for (int k = 0; k < choices.size(); ++k) {
        column->addWidget(new FrameTile(choices.at(k), 1 + k, list));
    }
    column->addStretch(1);
    scroll->setWidget(list);
    // Room for up to three tiles: picture 148, margins 16 and gap 8 make 172 each. Two choices
    // give 344, five give 516 and scroll.
    scroll->setMinimumHeight(std::min(int(choices.size()), 3) * 172);
    const QList<AlertDialog::Action> actions{{QStringLiteral("取消")}};
    const std::optional<int> pressed =
        co_await AlertDialog::show(context, QStringLiteral("选用其它分镜首帧"), scroll, actions);
    // Covers a dialog closed without a value and the cancel button, 0. With choices for steps 0, 2
    // and 3, the second tile closes with 2 and yields step index 2, shown as segment 3.
    if (!pressed || *pressed < 1 || *pressed > choices.size()) {
        co_return std::nullopt;
    }
    co_return choices.at(*pressed - 1).stepIndex;
}
