#pragma once

#include "core/navigation.h"
#include "core/provider_container.h"

#include <QString>
#include <QtGlobal>

#include <optional>

class QWidget;

// What every page and dialog body receives when it is made: the run's services, the way
// to other pages, the widget dialogs and notices hang on (the app's root view) and, for
// module pages, the draft to restore. None of the pointers is null in a running app.
struct ScreenContext {
    ProviderContainer* container = nullptr;
    Navigation* navigation = nullptr;
    QWidget* host = nullptr;
    std::optional<QString> draftId;

    template <typename T>
    T& read(const Provider<T>& provider) const
    {
        Q_ASSERT(container);
        return container->read(provider);
    }

    ScreenContext withDraft(std::optional<QString> draft) const
    {
        ScreenContext copy = *this;
        copy.draftId = std::move(draft);
        return copy;
    }
};
