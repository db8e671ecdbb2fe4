#pragma once

#include <QString>

// Where pages go: the one way widgets and screens change the shown location, so nothing
// below the root view includes the router.
class Navigation {
public:
    virtual ~Navigation() = default;
    // Goes to `location` ("/txt2img?draft=...") after the login redirect.
    virtual void go(const QString& location) = 0;
    // The location shown (path and query).
    virtual QString location() const = 0;
};
