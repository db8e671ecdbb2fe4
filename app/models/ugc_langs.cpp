/*
 * Holds the fixed list of script languages and reduces free language text to one of its codes.
 * Codes and labels are two lists tied by index, and label() depends on normalize() answering only
 * with listed codes.
 */
#include "models/ugc_langs.h"

const QStringList& UgcLangs::codes()
{
    static const QStringList list{QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("ja"),
                                  QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("es")};
    return list;
}

const QStringList& UgcLangs::labels()
{
    // Must match codes() entry by entry, since label() uses an index from one list in the other.
    static const QStringList list{QStringLiteral("English"), QStringLiteral("中文"),     QStringLiteral("日本語"),
                                  QStringLiteral("Deutsch"), QStringLiteral("Français"), QStringLiteral("Español")};
    return list;
}

QString UgcLangs::normalize(const std::optional<QString>& value)
{
    if (!value) {
        return QStringLiteral("en");
    }
    const QString text = value->toLower().trimmed();
    if (text == u"us" || text == u"en-us" || text == u"english") {
        return QStringLiteral("en");
    }
    if (text == u"cn" || text == u"zh-cn" || text == u"chinese") {
        return QStringLiteral("zh");
    }
    if (text == u"jp" || text == u"japanese") {
        return QStringLiteral("ja");
    }
    // Regional forms not named above are unknown: " JP " gives "ja", but "zh-tw" gives "en".
    return codes().contains(text) ? text : QStringLiteral("en");
}

// indexOf() cannot return -1 here, because normalize() yields a member of codes(), provided that
// "en", "zh" and "ja" stay in that list.
QString UgcLangs::label(const std::optional<QString>& value) { return labels().at(codes().indexOf(normalize(value))); }
