#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// Every JSON value of the app: keys keep the order they were written in.
using Json = nlohmann::ordered_json;

namespace json {

QString toQString(const std::string& text);
std::string toStd(const QString& text);

// The text form of a value: a string unchanged, a number in its decimal form,
// true/false, "null" for null, and compact JSON for lists and objects.
QString textForm(const Json& value);

// A value as a screen shows a whole answer: objects as "{key: value, ...}", lists as
// "[a, b]", strings without quotes, null as "null", nested values the same way.
QString rendered(const Json& value);

bool isNumber(const Json& value);
bool isInteger(const Json& value);

// A member of an object, or nullptr when `object` is no object or lacks the key.
const Json* member(const Json& object, const char* key);

// Lenient readers of stored JSON: the text form of the member, or the fallback when
// the member is absent or null.
QString textOr(const Json& object, const char* key, const QString& fallback = {});
// The text form of the member, or none when absent or null.
std::optional<QString> optionalText(const Json& object, const char* key);

// Parses text without throwing; none for invalid JSON and for values nested deeper than
// `maxNestingDepth` (copying or printing such a value would exhaust the stack). A number
// beyond a double's range reads as the largest double of its sign.
std::optional<Json> parse(const QByteArray& bytes);
inline constexpr int maxNestingDepth = 256;

// A stored integer: a number truncated toward zero and held within 64 bits.
qint64 truncatedInteger(const Json& number);
// A stored time member: the number truncated toward zero, 0 when absent or null.
// Any other type throws TypeFailure, which makes the whole record unreadable.
qint64 timeMember(const Json& object, const char* key);

// The stored form: two-space indent, ": " separators, non-ASCII kept as it is. Throws
// Failure for a value nested deeper than `parse` accepts, before anything is written.
QByteArray dumpPretty(const Json& value);
QByteArray dumpCompact(const Json& value);

Json fromStringList(const QStringList& list);
// A text, or null for none.
Json fromOptional(const std::optional<QString>& text);

}  // namespace json
