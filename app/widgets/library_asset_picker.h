#pragma once

#include "models/template_library.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

struct ScreenContext;

// Picks a media file for `kind`: a library entry, a local file imported into the library
// on the spot ("从本机导入并选用"), or a local file used as it is ("仅用本机文件（不入库）").
// `allowedKinds` (non-empty) offers those kinds as chips, `kind` first when missing.
// Completes with the file's path, or none when dismissed.
QCoro::Task<std::optional<QString>> showLibraryAssetPicker(const ScreenContext& context, TemplateKind kind,
                                                           QList<TemplateKind> allowedKinds = {});
