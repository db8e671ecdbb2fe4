/*
 * Converts between JSON text, JSON values and Qt types, and reads members from values whose shape
 * is not certain. Reading text goes through parse, which checks the nesting on the raw bytes, runs
 * the parser, and on failure tries once more with oversized numbers clamped. dumpPretty holds
 * values to the same depth limit, so a stored record can be read again. The member readers build
 * on one lookup that treats a value that is no object as having no members.
 */
#include "core/json_util.h"

#include "core/failures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace json {

// The length is passed on, so a text with a null character inside is not cut there.
QString toQString(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

std::string toStd(const QString& text) { return text.toStdString(); }

QString textForm(const Json& value)
{
    // A string is returned without quotes or escapes, while a string inside a list keeps them: "a"
    // gives a, but ["a"] gives ["a"].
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

// Unlike textForm, strings lose their quotes at every depth: {"a":[1,"b"]} becomes {a: [1, b]}.
// The result is for display and is not JSON in general.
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

// True for signed and unsigned integers alike; 1.0 is stored as floating point and gives false.
bool isInteger(const Json& value) { return value.is_number_integer(); }

// The pointer leads into `object` and is good only while that lives unchanged. A member that holds
// null gives a pointer to that null, so callers test for it separately.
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
    // Only a missing or null member gives the fallback; an empty string is returned as it is, and
    // the number 5 as "5".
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
            // The character after a backslash is skipped, so \" does not end the string and
            // brackets behind it are not counted.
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
            // A stray closing bracket can take this below zero; the parser rejects the text at
            // that bracket anyway.
            --depth;
        }
    }
    return deepest;
}

bool isNumberChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// Whether a JSON number token is too large for a double (1e400): the parser rejects it.
bool overflowsDouble(const char* begin, const char* end)
{
    double value = 0;
    const std::from_chars_result result = std::from_chars(begin, end, value);
    if (result.ec != std::errc::result_out_of_range) {
        return false;
    }
    // Out of range is also a tiny number such as 1e-400, which the parser reads as 0:
    // the count of digits before the point plus the exponent tells the two apart.
    const char* exponent = std::find_if(begin, end, [](char c) { return c == 'e' || c == 'E'; });
    const char* point = std::find(begin, exponent, '.');
    const char* first = std::find_if(begin, exponent, [](char c) { return c >= '1' && c <= '9'; });
    if (first == exponent) {
        return false;
    }
    // Decimal position of the first non-zero digit: 123.4 gives 3 and 0.001 gives -2. With the
    // exponent added, 1e400 gives 401 and counts as too large, while 1e-400 gives -399 and does
    // not.
    long long magnitude = first < point ? point - first : -(first - point - 1);
    if (exponent != end) {
        long long power = 0;
        // from_chars does not accept a leading plus sign, so it is stepped over.
        const char* from = exponent + 1 + (exponent + 1 < end && exponent[1] == '+' ? 1 : 0);
        if (std::from_chars(from, end, power).ec == std::errc::result_out_of_range) {
            // The exponent itself does not fit. Half of the range keeps its sign and leaves room
            // for adding the digit position without overflow.
            power =
                *from == '-' ? std::numeric_limits<long long>::min() / 2 : std::numeric_limits<long long>::max() / 2;
        }
        magnitude += power;
    }
    return magnitude > 0;
}

// The text with every number too large for a double written as the largest one of its
// sign, so one such number does not make the whole text unreadable. Empty when there is
// none.
QByteArray withLargeNumbersClamped(const QByteArray& bytes)
{
    // Seventeen significant digits read back as exactly the same double; a shorter, rounded-up
    // form could itself be out of range.
    static const QByteArray largest = QByteArray::number(std::numeric_limits<double>::max(), 'g', 17);
    QByteArray out;
    bool changed = false;
    bool inString = false;
    bool escaped = false;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const char c = bytes.at(i);
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            // A number starts with a digit or a minus sign, and the whole run of number characters
            // is judged as one token. Digits inside strings never get here, so "1e400" in quotes
            // stays as written.
            inString = true;
        } else if (isNumberChar(c) && c != '.' && c != 'e' && c != 'E' && c != '+') {
            qsizetype end = i + 1;
            while (end < bytes.size() && isNumberChar(bytes.at(end))) {
                ++end;
            }
            const char* token = bytes.constData() + i;
            if (overflowsDouble(token, bytes.constData() + end)) {
                out += c == '-' ? '-' + largest : largest;
                changed = true;
            } else {
                out.append(token, end - i);
            }
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return changed ? out : QByteArray();
}

// Deepest nesting of lists and objects in a value; stops early past `limit`.
int valueDepth(const Json& value, int limit)
{
    // Plain values count 0, [] counts 1 and [[1]] counts 2. At limit 0 the children are not
    // visited, which bounds the recursion; the result is at most limit + 1.
    if (!value.is_structured()) {
        return 0;
    }
    int deepest = 0;
    if (limit > 0) {
        for (const Json& child : value) {
            deepest = std::max(deepest, valueDepth(child, limit - 1));
            if (deepest >= limit) {
                break;
            }
        }
    }
    return deepest + 1;
}

}  // namespace

std::optional<Json> parse(const QByteArray& bytes)
{
    // Checked before a value exists, so recursive functions such as rendered meet only bounded
    // nesting in parsed values.
    if (nestingDepth(bytes, maxNestingDepth) > maxNestingDepth) {
        return std::nullopt;
    }
    // The last argument turns exceptions off; a syntax error comes back as a discarded value.
    Json value = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded()) {
        // Only a failed text is scanned again, for numbers beyond a double's range.
        const QByteArray clamped = withLargeNumbersClamped(bytes);
        if (clamped.isEmpty()) {
            return std::nullopt;
        }
        value = Json::parse(clamped.constBegin(), clamped.constEnd(), nullptr, false);
        if (value.is_discarded()) {
            return std::nullopt;
        }
    }
    return value;
}

qint64 truncatedInteger(const Json& number)
{
    // The parser stores 5 as unsigned and -5 as signed, and both count as integers, hence the two
    // branches. The caller must already know that the value is a number, as timeMember does.
    if (number.is_number_integer() && !number.is_number_unsigned()) {
        return number.get<qint64>();
    }
    if (number.is_number_unsigned()) {
        const auto value = number.get<std::uint64_t>();
        return value > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                         : qint64(value);
    }
    // Cuts toward zero: 2.7 gives 2 and -2.7 gives -2.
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
    // Missing and null both give 0, which the caller cannot tell from a stored 0. A number written
    // as a string, such as "12", throws.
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
    // What `parse` would refuse must never replace a good file.
    if (valueDepth(value, maxNestingDepth + 1) > maxNestingDepth) {
        throw Failure(QStringLiteral("the record is nested too deeply to be stored"));
    }
    // Indents by two spaces. Bytes that are not valid UTF-8 are written as the replacement
    // character, where the default setting would throw.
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
    // Created as an array explicitly, so an empty list gives [] and not null.
    Json array = Json::array();
    for (const QString& entry : list) {
        array.push_back(toStd(entry));
    }
    return array;
}

// An absent text becomes null, while an empty one stays an empty string.
Json fromOptional(const std::optional<QString>& text) { return text ? Json(toStd(*text)) : Json(nullptr); }

}  // namespace json
