/*
 * Supplies the API and web addresses and the app version. load() takes the product version from a
 * test override, the Windows version resource or the build text, in that order of preference, and
 * stores the part before "+" for version(). Settings live in plain globals without locking, so
 * overrides belong before any concurrent use.
 */
#include "core/app_config.h"

#include "build_settings.h"

#ifdef Q_OS_WIN
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>
#endif

namespace {
QString g_version;
#ifdef Q_OS_WIN
// "ProductVersion" of the running program's version resource, in its first language; empty
// when it has none.
QString programProductVersion()
{
    // Room for the longest Windows path; the call returns the length without the terminator, and
    // resize() trims the string to it.
    std::wstring program(32768, L'\0');
    program.resize(::GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size())));
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(program.c_str(), &ignored);
    if (size == 0) {
        return {};
    }
    std::vector<char> data(size);
    if (!::GetFileVersionInfoW(program.c_str(), 0, size, data.data())) {
        return {};
    }
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    UINT length = 0;
    // The returned pointer leads into the data buffer, and the length check makes sure at least
    // one whole entry is there before it is read.
    if (!::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                          &length) ||
        length < sizeof(Translation)) {
        return {};
    }
    wchar_t key[64];
    // Each number becomes four hex digits: language 0x0409 with code page 0x04b0 gives "040904b0".
    // The whole key takes 39 characters, well within the 64.
    std::swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\ProductVersion", translations->language,
                  translations->codePage);
    wchar_t* value = nullptr;
    if (!::VerQueryValueW(data.data(), key, reinterpret_cast<void**>(&value), &length) || value == nullptr) {
        return {};
    }
    // Copies the text out, since value points into the buffer freed on return.
    return QString::fromWCharArray(value);
}
#endif
std::optional<QString> g_apiBaseOverride;
std::optional<QString> g_productVersionOverride;
}  // namespace

QString AppConfig::apiBase() { return g_apiBaseOverride.value_or(QStringLiteral(CORVANTA_API_DEFAULT)); }

QString AppConfig::webSite() { return QStringLiteral(CORVANTA_WEB_DEFAULT); }

QString AppConfig::productVersion()
{
    if (g_productVersionOverride) {
        return *g_productVersionOverride;
    }
#ifdef Q_OS_WIN
    return programProductVersion();
#else
    // Linux programs carry no version resource; the build has the same text.
    return QStringLiteral(CORVANTA_VERSION_TEXT);
#endif
}

QCoro::Task<> AppConfig::load()
{
    // Nothing is awaited, so the version is already set when the call to load() returns.
    g_version = versionFromProductVersion(productVersion());
    co_return;
}

QString AppConfig::version() { return g_version; }

// "1.2.3+45" has its plus at index 5 and gives "1.2.3"; text without a plus comes back whole, and
// a leading plus gives an empty string.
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
