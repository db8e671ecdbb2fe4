#pragma once

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class QSettings;

// The stored sign-in. The token lives only in the operating system's secret store
// (QtKeychain); the e-mail in the user's preference file. An empty value removes its key.
class LocalPrefs {
public:
    static constexpr const char* kService = "Corvanta";
    static constexpr const char* kTokenKey = "corvanta_auth_token";
    static constexpr const char* kEmailKey = "corvanta_auth_email";

    // The stored token, or none when there is none. A failing secret store throws Failure.
    static QCoro::Task<std::optional<QString>> getToken();
    static QCoro::Task<> setToken(QString value);
    static QCoro::Task<> setEmail(QString value);
    // Removes the token, then the e-mail; succeeds when both are already absent.
    static QCoro::Task<> clearAuth();

    // Tests only: keep the token under another secret-store service (none: the real one), so
    // test programs running at once do not share one entry.
    static void overrideServiceForTesting(std::optional<QString> service);

private:
    // The preference store (INI, user scope); QSettings objects share one cache per file.
    static QCoro::Task<std::unique_ptr<QSettings>> p();
    static QString service();
    static QCoro::Task<> removeToken();
};
