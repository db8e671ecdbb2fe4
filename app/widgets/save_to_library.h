#pragma once

#include "models/template_library.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

struct ScreenContext;

// Stores a copy of the file at `path` in the library under a kind and a name the user
// confirms; the caller's file is not touched. Image kinds offer the four image libraries
// unless `allowedKinds` (non-empty) says otherwise. Shows "已存入…" or the failure as a
// notice; completes with the new entry, or none when nothing was stored.
QCoro::Task<std::optional<TemplateItem>> savePathToLibrary(const ScreenContext& context, QString suggestedName,
                                                           TemplateKind kind, QString path,
                                                           QList<TemplateKind> allowedKinds = {});

// The kinds the save dialog offers for `kind` and `allowedKinds`.
QList<TemplateKind> saveKindsFor(TemplateKind kind, const QList<TemplateKind>& allowedKinds);
// The kinds the asset picker offers.
QList<TemplateKind> pickerKindsFor(TemplateKind kind, const QList<TemplateKind>& allowedKinds);
