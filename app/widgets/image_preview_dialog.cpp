/*
 * Shows one image file in an overlay dialog whose stack moves from a spinner to the picture or an
 * error text. One coroutine builds the widgets and waits for the dialog to close; a second,
 * started but not awaited, decodes the file in the background and fills the stack.
 */
#include "widgets/image_preview_dialog.h"

#include "core/background.h"
#include "theme/corvanta_theme.h"
#include "widgets/card_frame.h"
#include "widgets/dialog_title_row.h"
#include "widgets/overlay_dialog.h"
#include "widgets/screen_context.h"
#include "widgets/spinner.h"
#include "widgets/zoomable_image_view.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>

namespace {

// Takes the whole height the dialog allows (85 % of the window).
class ImagePreviewBox : public CardFrame {
public:
    using CardFrame::CardFrame;
    bool hasHeightForWidth() const override { return true; }
    // The same huge height for any width, so the dialog's 0.85 limit decides; halving leaves room
    // for margins added on top.
    int heightForWidth(int) const override { return QWIDGETSIZE_MAX / 2; }
};

}  // namespace

QCoro::Task<> showImagePreview(const ScreenContext& context, QString title, QString path)
{
    Q_ASSERT(context.host);
    if (!QFileInfo(path).isFile()) {
        co_return;
    }
    auto* dialog = new OverlayDialog(context.host);
    auto* box = new ImagePreviewBox(CardFrame::Style{CorvantaTheme::surface(), CorvantaTheme::hairline(), 1, 20, {}});
    box->setObjectName(QStringLiteral("cvImagePreview"));
    box->setPadding(QMargins(18, 14, 18, 18));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* header = new DialogTitleRow(title, box);
    QObject::connect(header, &DialogTitleRow::closeRequested, dialog, &OverlayDialog::dismiss);
    column->addWidget(header);
    auto* stack = new QStackedWidget(box);
    auto* waiting = new QWidget(stack);
    (new QVBoxLayout(waiting))->addWidget(new Spinner(32, 3, CorvantaTheme::primary(), waiting), 0, Qt::AlignCenter);
    // The order of adding sets the indexes used below: 0 spinner, 1 image, 2 error text.
    stack->addWidget(waiting);
    auto* image = new ZoomableImageView(stack);
    stack->addWidget(image);
    auto* broken = new QLabel(QStringLiteral("图片无法显示"), stack);
    broken->setAlignment(Qt::AlignCenter);
    CorvantaTheme::setTextRole(broken, CorvantaTheme::TextRole::Muted);
    stack->addWidget(broken);
    column->addWidget(stack, 1);
    dialog->setBox(box, QWIDGETSIZE_MAX, 16, 0.85);
    dialog->setMaxWidthFactor(0.7);

    // Large pictures decode off the UI thread while the dialog already shows.
    QPointer<ZoomableImageView> view(image);
    auto decode = [path] {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        return reader.read();
    };
    // Captures nothing: the coroutine may outlive this closure, so its state comes as parameters,
    // which are copied into its own frame.
    auto fill = [](QPointer<ZoomableImageView> view, QStackedWidget* stack, auto work) -> QCoro::Task<> {
        const QImage picture = co_await runInBackground(work);
        // The view is a child of the stack, so a live view means the raw stack pointer is still
        // valid too.
        if (!view) {
            co_return;
        }
        view->setImage(picture);
        // A file that cannot be decoded reads as a null image and gets page 2.
        stack->setCurrentIndex(picture.isNull() ? 2 : 1);
    };
    fill(view, stack, decode);
    co_await OverlayDialog::run(dialog);
}
