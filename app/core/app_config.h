#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

// Build-time settings and the app version.
class AppConfig {
public:
    // Base address of the cloud API (no trailing "/").
    static QString apiBase();
    // Address of the product web site.
    static QString webSite();

    // Reads the product version of the running program and keeps the part before "+".
    static QCoro::Task<> load();
    // Set by load(); empty before.
    static QString version();

    // The part of a product version before the first "+".
    static QString versionFromProductVersion(const QString& productVersion);

    // Tests only: replace the API base address (none restores the built-in one).
    static void overrideApiBaseForTesting(std::optional<QString> base);
    // Tests only: the product version that load() reads (none: the compiled-in one).
    static void overrideProductVersionForTesting(std::optional<QString> productVersion);

private:
    static QString productVersion();
};
