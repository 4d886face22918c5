#pragma once
// Readers for the catalogue's JSON rows: a missing or null key is "none"; a value of the
// wrong kind is a CatalogueTypeError, never a silent default; a required key that is
// missing is a FormatException. List readers drop a bad element, log it and go on; a list
// of bad elements only is a FormatException. Any thread.

#include "catalogue/catalogue_errors.h"
#include "catalogue/service_time.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <optional>
#include <type_traits>
#include <string_view>
#include <vector>

namespace json_fast {
class Value;
class Object;
}  // namespace json_fast

// The value readers below that take a QJsonValue also take a json_fast::Value (an answer
// read from its bytes), with the same rules and messages.
namespace json_read {

QString kindName(const QJsonValue& v);   // "null", "bool", "number", "text", "list", "object"
QString valueText(const QJsonValue& v);  // compact JSON text of any value
QString kindName(const json_fast::Value& v);
QString valueText(const json_fast::Value& v);
std::optional<QString> optText(const QJsonObject& o, QLatin1StringView key);
std::optional<qint64> optInt(const QJsonObject& o, QLatin1StringView key);  // integer part
std::optional<double> optDouble(const QJsonObject& o, QLatin1StringView key);
// The same readers for a value already taken from its object (`key` names it in errors).
std::optional<QString> optText(const QJsonValue& v, QLatin1StringView key);
std::optional<qint64> optInt(const QJsonValue& v, QLatin1StringView key);
std::optional<double> optDouble(const QJsonValue& v, QLatin1StringView key);
std::optional<QString> optText(const json_fast::Value& v, QLatin1StringView key);
std::optional<qint64> optInt(const json_fast::Value& v, QLatin1StringView key);
std::optional<double> optDouble(const json_fast::Value& v, QLatin1StringView key);
bool isTrue(const QJsonObject& o, QLatin1StringView key);  // only JSON true counts
qint64 intOr(const QJsonObject& o, QLatin1StringView key, qint64 fallback);
// Integer part of a JSON number, guarded against values that do not fit.
qint64 integerPart(double d);

// The text of a required key; FormatException "<record>: required field "<key>" was <v>".
QString reqText(const QJsonObject& o, QLatin1StringView key, const char* record);
qint64 reqInt(const QJsonObject& o, QLatin1StringView key, const char* record);
// Any value as text (a number as its JSON text); none for a missing or null value.
std::optional<QString> asText(const QJsonValue& v);
// A text with something other than white space in it, untrimmed; none for anything else.
std::optional<QString> blankIsNone(const QJsonValue& v);
// A list's non-null elements as text, without empty texts and texts equal to "null" in
// any case; anything but a list gives an empty list.
QStringList textList(const QJsonValue& v);
QStringList textList(const json_fast::Value& v);
// An ISO-8601 text read to the microsecond; none when missing, null or unparseable.
std::optional<ServiceTime> optTime(const QJsonObject& o, QLatin1StringView key);
// The first key of `keys` whose value is present and not null (undefined when none).
QJsonValue firstPresent(const QJsonObject& o, std::initializer_list<const char*> keys);
// firstPresent() read as a number's integer part or as a text; a value of another kind throws.
std::optional<qint64> firstInt(const QJsonObject& o, std::initializer_list<const char*> keys);
std::optional<QString> firstText(const QJsonObject& o, std::initializer_list<const char*> keys);

// The first row of an answer: its first element when it is a list (undefined when empty),
// else the answer itself.
QJsonValue firstRow(const QJsonValue& answer);

// The values of a fixed list of keys in one object, found in one pass over its entries:
// reading a wide row key by key searches the object once per key, and a page of rows pays
// that for every row. Index i of the values is names[i]. Value is QJsonValue for a
// QJsonObject, json_fast::Value for a json_fast::Object.
class KeyTable {
public:
  explicit KeyTable(std::initializer_list<const char*> names);
  int indexOf(const QString& key) const;  // -1 for a key of no interest
  int indexOf(std::string_view utf8Key) const;
  QLatin1StringView name(int index) const { return names_[index]; }
  int size() const { return int(names_.size()); }

private:
  std::vector<QLatin1StringView> names_;
  std::vector<std::vector<int>> byLength_;  // indexes of the names of each length
};

template <typename Value>
class KeyedValues {
public:
  template <typename Object>
  KeyedValues(const Object& o, const KeyTable& table) : values_(table.size()) {
    // As in the object itself, the last of two members of one name counts.
    const auto take = [&](const auto& key, const Value& v) {
      if (const int i = table.indexOf(key); i >= 0) values_[i] = v;
    };
    if constexpr (std::is_same_v<Value, QJsonValue>) {
      for (QJsonValue& v : values_) v = QJsonValue(QJsonValue::Undefined);
      for (auto it = o.constBegin(); it != o.constEnd(); ++it) take(it.key(), it.value());
    } else {
      o.forEachMember(take);
    }
  }
  const Value& operator[](int index) const { return values_[index]; }

private:
  // Held in place for the usual tables: one row's values cost no allocation of their own.
  QVarLengthArray<Value, 48> values_;
};

// One line "[QuavenDb] <what>: row dropped: <why>" on the catalogue log.
void logDroppedRow(const QString& what, const QString& why);

// Reads every object element of a list with `read` (returning T or std::optional<T>; none
// skips the element quietly). An element that is not an object, or whose read throws a
// CatalogueError, is dropped and logged under `what`; when every element of a list that
// had some is dropped so, the answer itself is malformed: FormatException "<what>: every
// row is malformed (<first reason>)", never an empty list that reads as "no results". A
// value that is not a list gives an empty list.
// `read` is given a QJsonObject, or a json_fast::Object for a json_fast::Value.
template <typename T, typename List, typename Read>
QList<T> objectsOfList(const List& list, const QString& what, Read&& read) {
  QList<T> out;
  if (!list.isArray()) return out;
  const auto a = list.toArray();
  out.reserve(a.size());
  qsizetype dropped = 0;
  QString firstWhy;
  const auto drop = [&](const QString& why) {
    logDroppedRow(what, why);
    if (dropped++ == 0) firstWhy = why;
  };
  for (const List e : a) {
    if (!e.isObject()) {
      drop(QStringLiteral("not an object: ") + kindName(e));
      continue;
    }
    try {
      using Object = decltype(e.toObject());
      if constexpr (std::is_same_v<std::invoke_result_t<Read, Object>, std::optional<T>>) {
        if (auto v = read(e.toObject())) out.append(std::move(*v));
      } else {
        out.append(read(e.toObject()));
      }
    } catch (const CatalogueError& err) {
      drop(err.text());
    }
  }
  if (dropped > 0 && dropped == qsizetype(a.size()))
    throw FormatException(QStringLiteral("%1: every row is malformed (%2)").arg(what, firstWhy));
  return out;
}
template <typename T, typename Read>
QList<T> objectsOf(const QJsonValue& list, const QString& what, Read&& read) {
  return objectsOfList<T>(list, what, std::forward<Read>(read));
}
template <typename T, typename Read>
QList<T> objectsOf(const json_fast::Value& list, const QString& what, Read&& read) {
  return objectsOfList<T>(list, what, std::forward<Read>(read));
}

}  // namespace json_read
