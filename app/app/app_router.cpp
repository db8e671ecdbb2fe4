/*
 * Holds one location and passes each candidate through redirect() until it has nothing to change,
 * at most eight steps, before keeping it. The constructor, go() and refresh() share this rule, but
 * only the latter two can emit locationChanged(), so whoever shows the router must read its first
 * location itself.
 */
#include "app/app_router.h"

#include <QUrlQuery>

namespace {
constexpr int kMaxRedirects = 8;

std::optional<QString> draftOf(const QUrl& url)
{
    const QString draft = QUrlQuery(url).queryItemValue(QStringLiteral("draft"), QUrl::FullyDecoded);
    if (draft.isEmpty()) {
        return std::nullopt;
    }
    return draft;
}
}  // namespace

AppRouter::AppRouter(std::function<bool()> isSignedIn, QObject* parent)
    : QObject(parent), m_isSignedIn(std::move(isSignedIn)), m_location(QStringLiteral("/"))
{
    // The initial location "/" still goes through the redirect.
    for (int i = 0; i < kMaxRedirects; ++i) {
        const auto next = redirect(m_location);
        if (!next) {
            break;
        }
        m_location = QUrl(*next);
    }
}

std::optional<QString> AppRouter::draft() const { return draftOf(m_location); }

std::optional<QString> AppRouter::redirect(const QUrl& location) const
{
    const QString loc = location.path();
    const bool signedIn = m_isSignedIn();
    if (!signedIn && loc != QLatin1String("/login")) {
        return QStringLiteral("/login");
    }
    // Signing in on "/login" thus takes two steps: refresh() first gets "/", then asks again and
    // stays there.
    if (signedIn && (loc == QLatin1String("/login") || loc == QLatin1String("/more"))) {
        return QStringLiteral("/");
    }
    if (signedIn && loc == QLatin1String("/")) {
        if (const auto draft = draftOf(location)) {
            // Encoding keeps the draft one query value: "a&b" becomes "a%26b", which draftOf()
            // decodes back to "a&b".
            return QStringLiteral("/ugc?draft=") +
                   QString::fromLatin1(QUrl::toPercentEncoding(*draft, QByteArrayLiteral("!*'()")));
        }
    }
    return std::nullopt;
}

void AppRouter::go(const QString& location) { setLocation(QUrl(location)); }

void AppRouter::refresh() { setLocation(m_location); }

void AppRouter::setLocation(QUrl location)
{
    for (int i = 0; i < kMaxRedirects; ++i) {
        const auto next = redirect(location);
        if (!next) {
            break;
        }
        location = QUrl(*next);
    }
    // Compared after the redirects: a signed-out go("/history") from "/login" ends on "/login" and
    // emits nothing.
    const bool changed = location != m_location;
    m_location = location;
    if (changed) {
        Q_EMIT locationChanged();
    }
}
