#pragma once

#include "core/provider_container.h"
#include "models/cloud_user.h"

#include <QObject>

#include <QCoroTask>

#include <memory>
#include <optional>

class AuthService;

// Who is signed in: a CloudUser or none. Restores the user from the stored token when
// created; every change of state is announced through stateChanged.
class AuthUserNotifier : public QObject {
    Q_OBJECT

public:
    explicit AuthUserNotifier(std::shared_ptr<AuthService> auth, QObject* parent = nullptr);
    Q_DISABLE_COPY(AuthUserNotifier)

    const std::optional<CloudUser>& state() const { return m_state; }

    QCoro::Task<> login(QString email, QString password);
    QCoro::Task<> registerAccount(QString email, QString password, QString name);
    QCoro::Task<> logout();
    // Re-reads the signed-in user; completes after the state is set.
    QCoro::Task<> refresh();

Q_SIGNALS:
    void stateChanged();

private:
    void setState(std::optional<CloudUser> state);
    QCoro::Task<> restore();

    std::shared_ptr<AuthService> m_auth;
    std::optional<CloudUser> m_state;
    // Bumped by sign-in and sign-out: a refresh that started before one of them is dropped,
    // so an answer that arrives after a logout cannot sign the user back in.
    quint64 m_generation = 0;
};

extern const Provider<AuthUserNotifier> authUserProvider;
