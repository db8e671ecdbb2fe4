#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace devcloud {

// Accounts, sign-in sessions, wallets, credit movements and recharge requests, kept in one
// JSON file. Passwords are stored as salted PBKDF2 digests and sessions by the SHA-256 of
// their token, so the file holds no secret in clear. Every change rewrites the file atomically.
class AccountStore {
public:
    explicit AccountStore(const QString& filePath, double startCredits = 1000);

    // Reads the file; a missing file is an empty store.
    bool load(QString* error);

    // The new session token, or empty with *errorCode set ("email_already_registered",
    // "invalid_input", "state_write_failed").
    QString registerAccount(const QString& email, const QString& password, const QString& name, QString* errorCode);
    // The new session token, or empty with *errorCode set ("invalid_credentials", ...).
    QString login(const QString& email, const QString& password, QString* errorCode);
    void logout(const QString& token);
    // The account id of a session token.
    std::optional<QString> accountForToken(const QString& token) const;

    QJsonObject user(const QString& accountId) const;
    double credits(const QString& accountId) const;
    QJsonArray transactions(const QString& accountId) const;
    QJsonArray recharges(const QString& accountId) const;
    // Files a recharge request; gives it, or none when the file cannot be written.
    std::optional<QJsonObject> addRecharge(const QString& accountId, double credits, double amountCny,
                                           const QString& referenceNo, const QString& note);
    // Books a credit movement (negative for a charge).
    bool book(const QString& accountId, double amount, const QString& note);

    // Rules for e-mail and password of a new account.
    static bool validEmail(const QString& email);
    static constexpr int kMinPassword = 6;

private:
    std::optional<QString> accountForEmail(const QString& email) const;
    QString newSession(const QString& accountId);
    bool save();
    static QString tokenKey(const QString& token);
    static QByteArray digest(const QString& password, const QByteArray& salt);

    QString m_filePath;
    double m_startCredits;
    QJsonObject m_accounts;  // id -> account
    QJsonObject m_sessions;  // SHA-256 of token -> account id
};

}  // namespace devcloud
