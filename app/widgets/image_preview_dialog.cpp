#include "widgets/image_preview_dialog.h"

QCoro::Task<> showImagePreview(const ScreenContext&, QString, QString) { co_return; }
