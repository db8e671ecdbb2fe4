#include "core/json_util.h"

#include "core/failures.h"

#include <cmath>
#include <limits>

namespace json {

QString toQString(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

std::string toStd(const QString& text) { return text.toStdString(); }

QString textForm(const Json& value)
{
    if (value.is_string()) {
        return toQString(value.get_ref<const std::string&>());
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (value.is_null()) {
        return QStringLiteral("null");
    }
    // Numbers, lists and objects: their JSON text (replace bad UTF-8 instead of throwing).
    return toQString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString rendered(const Json& value)
{
    if (value.is_object()) {
        QStringList entries;
        for (const auto& [key, member] : value.items()) {
            entries.append(toQString(key) + QStringLiteral(": ") + rendered(member));
        }
        return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    if (value.is_array()) {
        QStringList elements;
        for (const Json& element : value) {
            elements.append(rendered(element));
        }
        return QLatin1Char('[') + elements.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    return textForm(value);
}

bool isNumber(const Json& value) { return value.is_number(); }

bool isInteger(const Json& value) { return value.is_number_integer(); }

const Json* member(const Json& object, const char* key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

QString textOr(const Json& object, const char* key, const QString& fallback)
{
    const Json* value = member(object, key);
    if (!value || value->is_null()) {
        return fallback;
    }
    return textForm(*value);
}

std::optional<QString> optionalText(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    return textForm(*value);
}

namespace {

// Deepest nesting of lists and objects in JSON text, strings skipped; stops early past `limit`.
int nestingDepth(const QByteArray& bytes, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) {
                break;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

std::optional<Json> parse(const QByteArray& bytes)
{
    if (nestingDepth(bytes, maxNestingDepth) > maxNestingDepth) {
        return std::nullopt;
    }
    Json value = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

qint64 truncatedInteger(const Json& number)
{
    if (number.is_number_integer() && !number.is_number_unsigned()) {
        return number.get<qint64>();
    }
    if (number.is_number_unsigned()) {
        const auto value = number.get<std::uint64_t>();
        return value > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                          : qint64(value);
    }
    const double value = std::trunc(number.get<double>());
    if (std::isnan(value)) {
        return 0;
    }
    // 2^63 is the first double past the range; clamp instead of overflowing.
    if (value >= 9223372036854775808.0) {
        return std::numeric_limits<qint64>::max();
    }
    if (value <= -9223372036854775808.0) {
        return std::numeric_limits<qint64>::min();
    }
    return qint64(value);
}

qint64 timeMember(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value || value->is_null()) {
        return 0;
    }
    if (!value->is_number()) {
        throw TypeFailure(QStringLiteral("%1 is not a number").arg(QLatin1String(key)));
    }
    return truncatedInteger(*value);
}

QByteArray dumpPretty(const Json& value)
{
    const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray dumpCompact(const Json& value)
{
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

Json fromStringList(const QStringList& list)
{
    Json array = Json::array();
    for (const QString& entry : list) {
        array.push_back(toStd(entry));
    }
    return array;
}

Json fromOptional(const std::optional<QString>& text) { return text ? Json(toStd(*text)) : Json(nullptr); }

}  // namespace json
