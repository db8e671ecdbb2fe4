#pragma once

#include <QObject>

class AuthUserNotifier;

// Tells the router when the signed-in state flips between none and a user; a refresh that
// replaces one user by another says nothing.
class AuthRefresh : public QObject {
    Q_OBJECT

public:
    explicit AuthRefresh(AuthUserNotifier& auth, QObject* parent = nullptr);
    Q_DISABLE_COPY(AuthRefresh)

Q_SIGNALS:
    void flipped();

private:
    bool m_signedIn;
};
