/*
 * Wraps the body in a framed box, puts the box on an overlay over the host and awaits the
 * overlay's result.
 */
#include "widgets/cv_dialog.h"

#include "widgets/cv_dialog_box.h"
#include "widgets/overlay_dialog.h"
#include "widgets/screen_context.h"

QCoro::Task<QVariant> showCvDialog(const ScreenContext& context, const QString& title, char32_t icon, QWidget* child,
                                   int maxWidth)
{
    Q_ASSERT(context.host);
    auto* dialog = new OverlayDialog(context.host);
    auto* box = new CvDialogBox(title, icon, child);
    QObject::connect(box, &CvDialogBox::closeRequested, dialog, &OverlayDialog::dismiss);
    // A body that changes size makes the overlay lay the box out again.
    QObject::connect(box, &CvDialogBox::contentResized, dialog, &OverlayDialog::relayout);
    dialog->setBox(box, maxWidth, 28, 0.9);
    co_return co_await OverlayDialog::run(dialog);
}
