#include "widgets/library_prompt_picker.h"

QCoro::Task<std::optional<QString>> showLibraryPromptPicker(const ScreenContext&) { co_return std::nullopt; }
