#pragma once

#include "core/navigation.h"
#include "core/provider_container.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The app's one router: the current location ("/txt2img?draft=..."), going to another
// location, and the redirect that keeps a signed-out user on "/login". There is no back
// stack: going somewhere replaces what is shown.
class AppRouter : public QObject, public Navigation {
    Q_OBJECT

public:
    // `isSignedIn` reads the signed-in state at the moment of the redirect.
    explicit AppRouter(std::function<bool()> isSignedIn, QObject* parent = nullptr);
    Q_DISABLE_COPY(AppRouter)

    // The full location (path and query) and its path alone.
    QString location() const override { return m_location.toString(QUrl::FullyEncoded); }
    QString path() const { return m_location.path(); }
    // The query parameter "draft" of the location; none when absent or empty.
    std::optional<QString> draft() const;

    // Goes to `location` after the redirect.
    void go(const QString& location) override;
    // Runs the redirect again for the current location (the signed-in state flipped).
    void refresh();

    // The redirect for a location, or none to stay.
    std::optional<QString> redirect(const QUrl& location) const;

Q_SIGNALS:
    void locationChanged();

private:
    void setLocation(QUrl location);

    std::function<bool()> m_isSignedIn;
    QUrl m_location;
};

// The router of the run, built on the signed-in state of `authUserProvider`.
extern const Provider<AppRouter> routerProvider;
