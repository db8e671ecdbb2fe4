#include "core/app_config.h"

#include "build_settings.h"

namespace {
QString g_version;
std::optional<QString> g_apiBaseOverride;
std::optional<QString> g_productVersionOverride;
}  // namespace

QString AppConfig::apiBase() { return g_apiBaseOverride.value_or(QStringLiteral(CORVANTA_API_DEFAULT)); }

QString AppConfig::webSite() { return QStringLiteral(CORVANTA_WEB_DEFAULT); }

QString AppConfig::productVersion()
{
    // On Windows the executable's version resource and the build carry the same text.
    return g_productVersionOverride.value_or(QStringLiteral(CORVANTA_VERSION_TEXT));
}

QCoro::Task<> AppConfig::load()
{
    g_version = versionFromProductVersion(productVersion());
    co_return;
}

QString AppConfig::version() { return g_version; }

QString AppConfig::versionFromProductVersion(const QString& productVersion)
{
    const qsizetype plus = productVersion.indexOf(QLatin1Char('+'));
    return plus < 0 ? productVersion : productVersion.left(plus);
}

void AppConfig::overrideApiBaseForTesting(std::optional<QString> base) { g_apiBaseOverride = std::move(base); }

void AppConfig::overrideProductVersionForTesting(std::optional<QString> productVersion)
{
    g_productVersionOverride = std::move(productVersion);
}
