/*
 * Holds the signed-in user for the rest of the app and announces changes. Each operation awaits
 * AuthService and hands the outcome to setState, which emits the signal. Sign-in and sign-out
 * raise a generation counter that refresh compares across its await, so a slow answer cannot
 * overwrite a newer state. This object may be destroyed during an await, so each operation keeps
 * its own reference to the service and checks a QPointer before touching members again.
 */
#include "services/auth_user_notifier.h"

#include "services/auth_service.h"

#include "engine/first_frame_gate.h"

#include <QPointer>

AuthUserNotifier::AuthUserNotifier(std::shared_ptr<AuthService> auth, QObject* parent)
    : QObject(parent), m_auth(std::move(auth))
{
    // Not awaited: the router shows the login page until the answer comes. The secret store
    // is read once that page is on screen, so its D-Bus and key exchange stay out of the
    // first frame.
    FirstFrameGate::whenOpen(this, [this] { restore(); });
}

QCoro::Task<> AuthUserNotifier::restore() { co_await refresh(); }

void AuthUserNotifier::setState(std::optional<CloudUser> state)
{
    // None followed by none is silent. Two users are not compared, so setting the same user again
    // still emits.
    if (!state && !m_state) {
        return;
    }
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

QCoro::Task<> AuthUserNotifier::login(QString email, QString password)
{
    QPointer<AuthUserNotifier> self(this);
    std::shared_ptr<AuthService> auth = m_auth;
    const LoginResult result = co_await auth->login(std::move(email), std::move(password));
    if (!self) {
        co_return;
    }
    // Reached after a successful login: a refusal throws out of the await and leaves the state and
    // any running refresh untouched.
    ++m_generation;
    setState(result.user);
}

QCoro::Task<> AuthUserNotifier::registerAccount(QString email, QString password, QString name)
{
    QPointer<AuthUserNotifier> self(this);
    std::shared_ptr<AuthService> auth = m_auth;
    const LoginResult result = co_await auth->registerAccount(std::move(email), std::move(password), std::move(name));
    if (!self) {
        co_return;
    }
    ++m_generation;
    setState(result.user);
}

QCoro::Task<> AuthUserNotifier::logout()
{
    QPointer<AuthUserNotifier> self(this);
    std::shared_ptr<AuthService> auth = m_auth;
    // Raised before and after the await. With the counter at 3, a refresh already running holds 3
    // and is dropped at 4; one started while the server call is pending holds 4 and is dropped at
    // 5.
    ++m_generation;
    co_await auth->logout();
    if (!self) {
        co_return;
    }
    ++m_generation;
    setState(std::nullopt);
}

QCoro::Task<> AuthUserNotifier::refresh()
{
    QPointer<AuthUserNotifier> self(this);
    std::shared_ptr<AuthService> auth = m_auth;
    const quint64 generation = m_generation;
    std::optional<CloudUser> user = co_await auth->me();
    // `self` must be tested first, because reading m_generation needs a living object.
    if (!self || generation != m_generation) {
        co_return;
    }
    setState(std::move(user));
}

const Provider<AuthUserNotifier> authUserProvider{"authUserProvider", [](ProviderContainer& container) {
                                                      return std::make_shared<AuthUserNotifier>(
                                                          container.readShared(authServiceProvider));
                                                  }};
