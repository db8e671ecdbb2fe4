/*
 * Remembers whether a user was present and emits flipped() only when a state change alters that,
 * storing the new value first.
 */
#include "app/auth_refresh.h"

#include "services/auth_user_notifier.h"

AuthRefresh::AuthRefresh(AuthUserNotifier& auth, QObject* parent)
    : QObject(parent), m_signedIn(auth.state().has_value())
{
    connect(&auth, &AuthUserNotifier::stateChanged, this, [this, &auth] {
        const bool signedIn = auth.state().has_value();
        if (signedIn != m_signedIn) {
            m_signedIn = signedIn;
            Q_EMIT flipped();
        }
    });
}
