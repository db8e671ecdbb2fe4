/*
 * Keeps all accounts and sessions in two in-memory JSON objects and writes both out together after
 * a change. load() has to run before anything that saves, because save() replaces the file with
 * whatever memory holds. Registering or logging in hands out a random token, which later calls
 * turn back into an account id by hashing it and looking up the hash. Balances, movements and
 * recharge requests live inside the account's own object, so an update copies that object, edits
 * the copy and inserts it back.
 */
#include "account_store.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSaveFile>

namespace devcloud {

namespace {

// Not stored with the accounts, so changing it makes every existing password digest fail to match
// at login.
constexpr int kIterations = 20000;

// Fills whole 32-bit words from the system generator, so count must be a multiple of 4; the
// callers use 8, 16 and 32. Any remainder would stay uninitialized.
QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / 4);
    return bytes;
}

// Eight random bytes become 16 hex digits, so "u_" gives an id of 18 characters. No check for an
// existing id is made; the 64 random bits make a clash very unlikely.
QString randomId(const char* prefix)
{
    return QString::fromLatin1(prefix) + QString::fromLatin1(randomBytes(8).toHex());
}

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

QString normalEmail(const QString& email) { return email.trimmed().toLower(); }

// Constant-time comparison of two digests.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Differences are gathered instead of returning at the first one, so the running time does
        // not show how many leading bytes matched.
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

}  // namespace

AccountStore::AccountStore(const QString& filePath, double startCredits)
    : m_filePath(filePath), m_startCredits(startCredits)
{
}

bool AccountStore::load(QString* error)
{
    QFile file(m_filePath);
    // The first run has no file yet; the maps stay as they are and the first save() creates it.
    if (!file.exists()) {
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(m_filePath, file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A parse failure yields a null document, so this one test catches both broken JSON and valid
    // JSON whose top level is, say, an array. The maps are assigned only after it, so a failed
    // load leaves memory unchanged.
    if (!doc.isObject()) {
        *error = QStringLiteral("%1 is not a JSON object (%2); move it away to start afresh")
                     .arg(m_filePath, parseError.errorString());
        return false;
    }
    m_accounts = doc.object().value(QLatin1String("accounts")).toObject();
    m_sessions = doc.object().value(QLatin1String("sessions")).toObject();
    return true;
}

bool AccountStore::save()
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    // QSaveFile writes to a temporary file and puts it in place of the old one on commit(), so an
    // interrupted write leaves the previous state readable.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QJsonObject root;
    root.insert(QLatin1String("accounts"), m_accounts);
    root.insert(QLatin1String("sessions"), m_sessions);
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    // Also reports an earlier failed write(), which is why that result is not tested on its own.
    return file.commit();
}

bool AccountStore::validEmail(const QString& email)
{
    const QString e = email.trimmed();
    const qsizetype at = e.indexOf(QLatin1Char('@'));
    // A missing @ gives at == -1 and fails the first test. "a@b" passes with at = 1 and size 3,
    // while "@b" (at = 0) and "a@" (at = 1, not below 1) fail.
    return at > 0 && at < e.size() - 1 && e.count(QLatin1Char('@')) == 1 && !e.contains(QLatin1Char(' '));
}

QByteArray AccountStore::digest(const QString& password, const QByteArray& salt)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, kIterations, 32);
}

QString AccountStore::tokenKey(const QString& token)
{
    // A fast unsalted hash is enough here, unlike for passwords, because the token is 32 random
    // bytes and cannot be found by trying likely values.
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Scans every account, since the map is keyed by id. Only the wanted address is normalized, as
// stored ones already are.
std::optional<QString> AccountStore::accountForEmail(const QString& email) const
{
    const QString wanted = normalEmail(email);
    for (auto it = m_accounts.begin(); it != m_accounts.end(); ++it) {
        if (it.value().toObject().value(QLatin1String("email")).toString() == wanted) {
            return it.key();
        }
    }
    return std::nullopt;
}

// Changes memory only; the caller must save() and remove the session again if that fails. Earlier
// sessions of the account stay valid.
QString AccountStore::newSession(const QString& accountId)
{
    const QString token =
        QString::fromLatin1(randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    m_sessions.insert(tokenKey(token), accountId);
    return token;
}

QString AccountStore::registerAccount(const QString& email, const QString& password, const QString& name,
                                      QString* errorCode)
{
    // The length counts UTF-16 units of the password as typed; it is not trimmed, whereas e-mail
    // and name are.
    if (!validEmail(email) || password.size() < kMinPassword) {
        *errorCode = QStringLiteral("invalid_input");
        return {};
    }
    if (accountForEmail(email)) {
        *errorCode = QStringLiteral("email_already_registered");
        return {};
    }
    const QByteArray salt = randomBytes(16);
    const QString id = randomId("u_");
    QJsonObject account;
    account.insert(QLatin1String("id"), id);
    account.insert(QLatin1String("email"), normalEmail(email));
    account.insert(QLatin1String("name"), name.trimmed());
    account.insert(QLatin1String("salt"), QString::fromLatin1(salt.toBase64()));
    account.insert(QLatin1String("password_pbkdf2"), QString::fromLatin1(digest(password, salt).toBase64()));
    account.insert(QLatin1String("created_at"), nowMs());
    account.insert(QLatin1String("credits"), 0);
    account.insert(QLatin1String("transactions"), QJsonArray());
    account.insert(QLatin1String("recharges"), QJsonArray());
    // Must come before book(), which refuses an id that is not in the map.
    m_accounts.insert(id, account);
    if (m_startCredits > 0) {
        // The opening credit goes through book() from a balance of 0, so it also appears as a
        // transaction: with 1000, the account has 1000 credits and one movement of 1000.
        book(id, m_startCredits, QStringLiteral("注册赠送"));
    }
    const QString token = newSession(id);
    if (!save()) {
        m_accounts.remove(id);
        m_sessions.remove(tokenKey(token));
        *errorCode = QStringLiteral("state_write_failed");
        return {};
    }
    return token;
}

QString AccountStore::login(const QString& email, const QString& password, QString* errorCode)
{
    const auto id = accountForEmail(email);
    // Gives the same code as a wrong password below, so the code does not tell which of the two
    // was wrong.
    if (!id) {
        *errorCode = QStringLiteral("invalid_credentials");
        return {};
    }
    const QJsonObject account = m_accounts.value(*id).toObject();
    const QByteArray salt = QByteArray::fromBase64(account.value(QLatin1String("salt")).toString().toLatin1());
    // A missing digest decodes to zero bytes, which never equals the 32 computed ones, so such an
    // account cannot log in.
    const QByteArray stored =
        QByteArray::fromBase64(account.value(QLatin1String("password_pbkdf2")).toString().toLatin1());
    if (!sameBytes(digest(password, salt), stored)) {
        *errorCode = QStringLiteral("invalid_credentials");
        return {};
    }
    const QString token = newSession(*id);
    if (!save()) {
        m_sessions.remove(tokenKey(token));
        *errorCode = QStringLiteral("state_write_failed");
        return {};
    }
    return token;
}

void AccountStore::logout(const QString& token)
{
    // An unknown token causes no file write.
    if (m_sessions.contains(tokenKey(token))) {
        m_sessions.remove(tokenKey(token));
        save();
    }
}

std::optional<QString> AccountStore::accountForToken(const QString& token) const
{
    if (token.isEmpty()) {
        return std::nullopt;
    }
    const QString id = m_sessions.value(tokenKey(token)).toString();
    // An unknown token reads as an empty string; the second test rejects a session whose account
    // is no longer in the map.
    if (id.isEmpty() || !m_accounts.contains(id)) {
        return std::nullopt;
    }
    return id;
}

// Copies chosen fields, so salt and digest stay out of the result. For an unknown id, e-mail and
// name are left out, because inserting an undefined value adds no key, and credits is 0.
QJsonObject AccountStore::user(const QString& accountId) const
{
    const QJsonObject account = m_accounts.value(accountId).toObject();
    QJsonObject user;
    user.insert(QLatin1String("id"), accountId);
    user.insert(QLatin1String("email"), account.value(QLatin1String("email")));
    user.insert(QLatin1String("name"), account.value(QLatin1String("name")));
    user.insert(QLatin1String("plan"), QStringLiteral("dev"));
    user.insert(QLatin1String("credits"), account.value(QLatin1String("credits")).toDouble());
    user.insert(QLatin1String("role"), QStringLiteral("user"));
    return user;
}

// Gives 0 for an unknown id as well as for an empty wallet.
double AccountStore::credits(const QString& accountId) const
{
    return m_accounts.value(accountId).toObject().value(QLatin1String("credits")).toDouble();
}

QJsonArray AccountStore::transactions(const QString& accountId) const
{
    return m_accounts.value(accountId).toObject().value(QLatin1String("transactions")).toArray();
}

QJsonArray AccountStore::recharges(const QString& accountId) const
{
    return m_accounts.value(accountId).toObject().value(QLatin1String("recharges")).toArray();
}

bool AccountStore::book(const QString& accountId, double amount, const QString& note)
{
    if (!m_accounts.contains(accountId)) {
        return false;
    }
    QJsonObject account = m_accounts.value(accountId).toObject();
    // Balance and movement change in the same object, which keeps credits equal to the sum of the
    // transaction amounts: 1000 with an amount of -30 becomes 970 and gains an item of -30.
    account.insert(QLatin1String("credits"), account.value(QLatin1String("credits")).toDouble() + amount);
    QJsonArray items = account.value(QLatin1String("transactions")).toArray();
    QJsonObject item;
    item.insert(QLatin1String("id"), randomId("t_"));
    item.insert(QLatin1String("amount"), amount);
    item.insert(QLatin1String("note"), note);
    item.insert(QLatin1String("created_at"), nowMs());
    items.prepend(item);  // newest first
    account.insert(QLatin1String("transactions"), items);
    m_accounts.insert(accountId, account);
    return save();
}

// Only records the request as pending, newest first; the balance does not change until something
// calls book().
std::optional<QJsonObject> AccountStore::addRecharge(const QString& accountId, double credits, double amountCny,
                                                     const QString& referenceNo, const QString& note)
{
    if (!m_accounts.contains(accountId)) {
        return std::nullopt;
    }
    QJsonObject account = m_accounts.value(accountId).toObject();
    QJsonObject request;
    request.insert(QLatin1String("id"), randomId("r_"));
    request.insert(QLatin1String("credits_requested"), credits);
    request.insert(QLatin1String("amount_cny"), amountCny);
    request.insert(QLatin1String("reference_no"), referenceNo);
    request.insert(QLatin1String("note"), note);
    request.insert(QLatin1String("status"), QStringLiteral("pending"));
    request.insert(QLatin1String("created_at"), nowMs());
    QJsonArray items = account.value(QLatin1String("recharges")).toArray();
    items.prepend(request);
    account.insert(QLatin1String("recharges"), items);
    // The edits so far touched only a local copy, so the map still holds the old account. It is
    // kept to undo the insert if saving fails, so memory does not show a request the caller was
    // told was not filed.
    const QJsonObject before = m_accounts.value(accountId).toObject();
    m_accounts.insert(accountId, account);
    if (!save()) {
        m_accounts.insert(accountId, before);
        return std::nullopt;
    }
    return request;
}

}  // namespace devcloud
