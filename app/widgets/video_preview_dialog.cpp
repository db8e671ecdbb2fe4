#include "widgets/video_preview_dialog.h"

QCoro::Task<std::optional<QString>> VideoPreviewDialog::show(const ScreenContext&, QString, QString, bool)
{
    co_return std::nullopt;
}
