#pragma once

#include "core/failures.h"
#include "core/navigation.h"
#include "core/provider_container.h"

#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <optional>

class QWidget;

// What every page and dialog body receives when it is made: the run's services, the way
// to other pages, the widget dialogs and notices hang on (the app's root view) and, for
// module pages, the draft to restore. None of the pointers is null in a running app; a
// missing service is a programming error (an assertion, and a failure in release builds).
struct ScreenContext {
    ProviderContainer* container = nullptr;
    Navigation* navigation = nullptr;
    QWidget* host = nullptr;
    std::optional<QString> draftId;

    template <typename T> T& read(const Provider<T>& provider) const
    {
        Q_ASSERT(container);
        if (!container) {
            throw StateError(QStringLiteral("no services for ") + QString::fromLatin1(provider.name));
        }
        return container->read(provider);
    }

    // Goes to another location (the navigation is required).
    void go(const QString& location) const
    {
        Q_ASSERT(navigation);
        if (!navigation) {
            throw StateError(QStringLiteral("no navigation"));
        }
        navigation->go(location);
    }

    // The path of the location shown ("/txt2img" of "/txt2img?draft=1").
    QString path() const
    {
        Q_ASSERT(navigation);
        return navigation ? QUrl(navigation->location()).path() : QString();
    }

    ScreenContext withDraft(std::optional<QString> draft) const
    {
        ScreenContext copy = *this;
        copy.draftId = std::move(draft);
        return copy;
    }
};
