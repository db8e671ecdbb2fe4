#include "widgets/library_dialogs.h"

QCoro::Task<std::optional<VoiceGender>> LibraryDialogs::askVoiceGender(const ScreenContext&, bool)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> LibraryDialogs::askName(const ScreenContext&, QString, QString)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<LibraryDialogs::NewPrompt>> LibraryDialogs::askNewPrompt(const ScreenContext&)
{
    co_return std::nullopt;
}
