#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

struct ScreenContext;

// Picks the text of a stored prompt, or creates one ("新建并选用") and picks it at once.
// Completes with the trimmed text, or none when dismissed.
QCoro::Task<std::optional<QString>> showLibraryPromptPicker(const ScreenContext& context);
