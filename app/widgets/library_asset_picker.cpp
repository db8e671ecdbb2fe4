/*
 * Shows the asset picker in an overlay dialog, waits until it closes and turns the closing value
 * into an optional path.
 */
#include "widgets/library_asset_picker.h"

#include "widgets/library_picker_dialog.h"
#include "widgets/overlay_dialog.h"
#include "widgets/save_to_library.h"
#include "widgets/screen_context.h"

QCoro::Task<std::optional<QString>> showLibraryAssetPicker(const ScreenContext& context, TemplateKind kind,
                                                           QList<TemplateKind> allowedKinds)
{
    Q_ASSERT(context.host);
    auto* dialog = new OverlayDialog(context.host);
    auto* picker = new LibraryPickerDialog(context, kind, pickerKindsFor(kind, allowedKinds));
    dialog->setBox(picker, 720, QMargins(40, 28, 40, 28), 1.0);
    const QVariant value = co_await OverlayDialog::run(dialog);
    // An invalid QVariant means the dialog closed without a choice; even an empty string would
    // count as valid.
    if (!value.isValid()) {
        co_return std::nullopt;
    }
    co_return value.toString();
}
