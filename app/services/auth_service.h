#pragma once

#include "core/provider_container.h"
#include "models/cloud_user.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class HttpClient;

// What a successful sign-in gives.
struct LoginResult {
    QString token;
    CloudUser user;
};

// The account endpoints, keeping the stored sign-in in step with them.
class AuthService {
public:
    explicit AuthService(std::shared_ptr<HttpClient> client);
    Q_DISABLE_COPY(AuthService)

    // Stores the token, then the e-mail. A refusal fails with the server's "error" (or
    // "login_failed"); a "user" that is no object fails with TypeFailure before anything is stored.
    QCoro::Task<LoginResult> login(QString email, QString password);
    // `register` is a C++ keyword.
    QCoro::Task<LoginResult> registerAccount(QString email, QString password, QString name);
    // The signed-in user, or none; never fails.
    QCoro::Task<std::optional<CloudUser>> me();
    // Tells the server (ignoring any failure), then removes the stored sign-in.
    QCoro::Task<> logout();

private:
    QCoro::Task<LoginResult> signIn(QString path, Json body, QString refusal);
    // Signs the server session of `token` out (a sign-in that could not be kept).
    QCoro::Task<> closeSession(QString token);

    std::shared_ptr<HttpClient> m_client;
};

extern const Provider<AuthService> authServiceProvider;
