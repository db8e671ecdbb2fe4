/*
 * Shows the prompt picker in an overlay dialog and returns the text it closed with.
 */
#include "widgets/library_prompt_picker.h"

#include "widgets/overlay_dialog.h"
#include "widgets/prompt_picker_dialog.h"
#include "widgets/screen_context.h"

QCoro::Task<std::optional<QString>> showLibraryPromptPicker(const ScreenContext& context)
{
    Q_ASSERT(context.host);
    auto* dialog = new OverlayDialog(context.host);
    dialog->setBox(new PromptPickerDialog(context), 640, QMargins(40, 28, 40, 28), 1.0);
    const QVariant value = co_await OverlayDialog::run(dialog);
    // An invalid value means closed without a prompt, which differs from an empty text.
    if (!value.isValid()) {
        co_return std::nullopt;
    }
    co_return value.toString();
}
