#include "core/json_util.h"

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

std::optional<Json> parse(const QByteArray& bytes)
{
    Json value = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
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

}  // namespace json
