#include "widgets/library_asset_picker.h"

QCoro::Task<std::optional<QString>> showLibraryAssetPicker(const ScreenContext&, TemplateKind, QList<TemplateKind>)
{
    co_return std::nullopt;
}
